#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace korvela::host {

class CommandBridge;
class FileScope;

struct FileFilter {
    QString name;
    QStringList extensions;
};

struct OpenRequest {
    QString title;
    QList<FileFilter> filters;
    bool multiple = false;
    QString defaultPath;
};

struct SaveRequest {
    QString title;
    QList<FileFilter> filters;
    QString defaultPath;
};

struct MessageRequest {
    QString title;
    QString message;
    QString kind;  // "info", "warning" or "error"
    QString okLabel;
    QString cancelLabel;  // empty: one button only
    QString otherLabel;   // a third answer, for choose()
};

// Shows the native dialogs. Tests install ScriptedDialogs instead, so nothing waits for a
// person.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // The chosen files; empty when cancelled.
    virtual QStringList open(const OpenRequest& request) = 0;
    virtual std::optional<QString> save(const SaveRequest& request) = 0;
    // True when the user goes ahead.
    virtual bool message(const MessageRequest& request) = 0;
    // Three answers: 0 for okLabel, 1 for otherLabel, -1 for cancelLabel (and Escape).
    virtual int choose(const MessageRequest& request) = 0;
};

// Answers given in advance, taken in order; with none left a dialog is cancelled.
class ScriptedDialogs : public DialogProvider {
public:
    void setNextOpen(QStringList files);
    void setNextSave(std::optional<QString> path);
    void setNextAnswer(bool goAhead);
    void setNextChoice(int choice);

    QStringList open(const OpenRequest& request) override;
    std::optional<QString> save(const SaveRequest& request) override;
    bool message(const MessageRequest& request) override;
    int choose(const MessageRequest& request) override;

    QList<OpenRequest> openRequests() const;
    QList<SaveRequest> saveRequests() const;
    QList<MessageRequest> messageRequests() const;

private:
    mutable std::mutex m_mutex;
    std::deque<QStringList> m_opens;
    std::deque<std::optional<QString>> m_saves;
    std::deque<bool> m_answers;
    std::deque<int> m_choices;
    QList<OpenRequest> m_openRequests;
    QList<SaveRequest> m_saveRequests;
    QList<MessageRequest> m_messageRequests;
};

// "plugin:dialog|open|save|message". Files chosen in a dialog join the file scope for the
// rest of the run.
void registerDialogCommands(CommandBridge& bridge, std::shared_ptr<DialogProvider> dialogs,
                            FileScope& scope);

}  // namespace korvela::host
