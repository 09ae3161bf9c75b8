/*
 * Copies a file the user picked into a folder under the app data directory and hands back the path
 * of the copy.
 */
#include "FormActions.h"

#include <QFileInfo>

#include <chrono>

namespace korvela::screens {

std::string copyIntoAppFolder(shell::AppContext& context, const std::string& chosen,
                              const std::string& folder, const std::string& prefix) {
    const std::string dir = context.files.joinPath({context.db.getAppDataDir(), folder});
    context.files.makeDir(dir);
    const std::string extension = QFileInfo(QString::fromStdString(chosen)).suffix().toStdString();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        context.clock.now().time_since_epoch())
                        .count();
    // The millisecond clock value keeps names apart between copies: prefix "logo" and
    // "My.Photo.png" give "logo-1700000000000.png", as suffix() takes just the last extension.
    const std::string target =
        context.files.joinPath({dir, prefix + "-" + std::to_string(ms) + "." + extension});
    context.files.copyFileTo(chosen, target);
    return target;
}

}  // namespace korvela::screens
