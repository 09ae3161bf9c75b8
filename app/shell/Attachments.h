#pragma once

#include <QPixmap>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace korvela::shell {

struct AppContext;

// A file the user attaches: a product picture, a receipt, the logo.
struct Attachment {
    std::string filterName;
    std::vector<std::string> extensions;
    std::string folder;  // below the application folder; empty for the folder itself
    std::string prefix;  // stored as "<prefix>-<milliseconds>.<real extension>"
    bool pdf = false;    // a PDF is taken too
    QString failure;     // the notice's title when the file is refused
};

// Lets the user pick a file, then checks and stores it off the window's thread. The stored
// path; nothing when cancelled or refused (a refusal shows its notice with the reason).
QCoro::Task<std::optional<std::string>> attachFile(AppContext& context, Attachment attachment);
// The logo: "logo-<milliseconds>.<extension>" in the application folder.
QCoro::Task<std::optional<std::string>> chooseLogoFile(AppContext& context);

// The stored picture at `path` scaled for `box` (device pixels included), or a null pixmap
// when there is none that can be shown: never blocks on a path that is no regular file,
// and decodes no more than the box needs.
QPixmap storedPicture(const std::string& path, QSize box, Qt::AspectRatioMode mode,
                      qreal devicePixelRatio = 1.0);

}  // namespace korvela::shell
