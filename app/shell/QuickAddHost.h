#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace korvela::shell {

struct AppContext;
class Modal;

using DialogFactory = std::function<Modal*(AppContext& context, QWidget* parent)>;

// Shows the quick-add dialog of the kind the application state names, and clears the
// state when the dialog asks to close. Screens register the dialog of each kind.
class QuickAddHost : public QObject {
    Q_OBJECT

public:
    QuickAddHost(AppContext& context, QWidget* window);

    void registerDialog(const QString& kind, DialogFactory factory);
    Modal* dialog(const QString& kind) const;

private:
    void sync();
    Modal* ensure(const QString& kind);

    AppContext& m_context;
    QWidget* m_window;
    std::map<QString, DialogFactory> m_factories;
    std::map<QString, Modal*> m_dialogs;
    QString m_open;
};

}  // namespace korvela::shell
