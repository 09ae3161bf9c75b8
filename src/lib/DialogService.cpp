/*
 * Translates the dialog commands' JSON into typed requests for a DialogProvider and its answers
 * back into JSON. Paths picked in the open and save dialogs are allowed in the FileScope before
 * they are returned. ScriptedDialogs is a provider that shows nothing: answers are queued
 * beforehand and used up oldest first, one per call, while each request is recorded for later
 * inspection. One mutex guards its queues and records.
 */
#include "DialogService.h"

#include "CommandBridge.h"
#include "FileScope.h"
#include "HostError.h"
#include "Json.h"

namespace korvela::host {

namespace {

// A missing or non-string member reads as an empty string, not as an error.
QString text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Skips malformed parts instead of failing: [{"name": "Images", "extensions": ["png", 5]}, 7]
// gives one filter, "Images" with "png". A filter left without extensions is still kept.
QList<FileFilter> filtersOf(const Json& options) {
    QList<FileFilter> filters;
    auto it = options.find("filters");
    if (it == options.end() || !it->is_array()) return filters;
    for (const Json& f : *it) {
        if (!f.is_object()) continue;
        FileFilter filter{text(f, "name"), {}};
        if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
            for (const Json& e : *ext)
                if (e.is_string())
                    filter.extensions << QString::fromStdString(e.get<std::string>());
        }
        filters << filter;
    }
    return filters;
}

const Json& optionsOf(const Json& args) {
    // Static because a reference to it is returned; a local object would be gone by then.
    static const Json empty = Json::object();
    auto it = args.find("options");
    return it != args.end() && it->is_object() ? *it : empty;
}

}  // namespace

void ScriptedDialogs::setNextOpen(QStringList files) {
    std::lock_guard lock(m_mutex);
    m_opens.push_back(std::move(files));
}

// Queue nullopt to play a cancelled save dialog.
void ScriptedDialogs::setNextSave(std::optional<QString> path) {
    std::lock_guard lock(m_mutex);
    m_saves.push_back(std::move(path));
}

void ScriptedDialogs::setNextAnswer(bool goAhead) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(goAhead);
}

QStringList ScriptedDialogs::open(const OpenRequest& request) {
    std::lock_guard lock(m_mutex);
    // Recorded before the queue is looked at, so a call nobody scripted still shows up in
    // openRequests(); it is answered like a cancelled dialog.
    m_openRequests << request;
    if (m_opens.empty()) return {};
    QStringList files = m_opens.front();
    m_opens.pop_front();
    return files;
}

std::optional<QString> ScriptedDialogs::save(const SaveRequest& request) {
    std::lock_guard lock(m_mutex);
    m_saveRequests << request;
    if (m_saves.empty()) return std::nullopt;
    auto path = m_saves.front();
    m_saves.pop_front();
    return path;
}

bool ScriptedDialogs::message(const MessageRequest& request) {
    std::lock_guard lock(m_mutex);
    m_messageRequests << request;
    // Without a queued answer the reply is no, so nothing goes ahead unless the script said so.
    if (m_answers.empty()) return false;
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedDialogs::setNextChoice(int choice) {
    std::lock_guard lock(m_mutex);
    m_choices.push_back(choice);
}

int ScriptedDialogs::choose(const MessageRequest& request) {
    std::lock_guard lock(m_mutex);
    // Shares its record with message(), so messageRequests() lists both kinds in the order they
    // were made.
    m_messageRequests << request;
    if (m_choices.empty()) return -1;
    const int choice = m_choices.front();
    m_choices.pop_front();
    return choice;
}

// Returns a copy taken under the lock, which the caller can read while further dialogs are
// recorded.
QList<OpenRequest> ScriptedDialogs::openRequests() const {
    std::lock_guard lock(m_mutex);
    return m_openRequests;
}

QList<SaveRequest> ScriptedDialogs::saveRequests() const {
    std::lock_guard lock(m_mutex);
    return m_saveRequests;
}

QList<MessageRequest> ScriptedDialogs::messageRequests() const {
    std::lock_guard lock(m_mutex);
    return m_messageRequests;
}

void registerDialogCommands(CommandBridge& bridge, std::shared_ptr<DialogProvider> dialogs,
                            FileScope& scope) {
    // The handlers share ownership of the provider but hold only a plain pointer to the scope, so
    // the scope must outlive every handler registered here.
    FileScope* s = &scope;

    bridge.registerCommand("plugin:dialog|open", [dialogs, s](const Json& args) -> Json {
        const Json& options = optionsOf(args);
        // Unlike the text fields, "multiple" is strict: a value that is not a boolean throws a
        // JSON exception, which invoke reports as invalid arguments.
        OpenRequest request{text(options, "title"), filtersOf(options),
                            options.value("multiple", false), text(options, "defaultPath")};
        const QStringList files = dialogs->open(request);
        if (files.isEmpty()) return nullptr;
        for (const QString& file : files) s->allowFile(file);
        // The result's shape follows the request, not the number of files: with "multiple" a
        // single pick still comes back as a list of one.
        if (!request.multiple) return files.first().toStdString();
        Json list = Json::array();
        for (const QString& file : files) list.push_back(file.toStdString());
        return list;
    });

    bridge.registerCommand("plugin:dialog|save", [dialogs, s](const Json& args) -> Json {
        const Json& options = optionsOf(args);
        SaveRequest request{text(options, "title"), filtersOf(options),
                            text(options, "defaultPath")};
        const auto file = dialogs->save(request);
        if (!file) return nullptr;
        s->allowFile(*file);
        return file->toStdString();
    });

    bridge.registerCommand("plugin:dialog|message", [dialogs](const Json& args) -> Json {
        // These fields sit directly in the arguments, not under "options" as for open and save.
        MessageRequest request{text(args, "title"), text(args, "message"), text(args, "kind"),
                               text(args, "okLabel"), text(args, "cancelLabel")};
        if (request.okLabel.isEmpty()) request.okLabel = QStringLiteral("OK");
        return dialogs->message(request);
    });
    bridge.registerCommand("plugin:dialog|choose", [dialogs](const Json& args) -> Json {
        // Fields are filled by position, so their order must match MessageRequest. No default
        // label is put in here; an empty okLabel reaches the provider as it is.
        MessageRequest request{text(args, "title"),       text(args, "message"),
                               text(args, "kind"),        text(args, "okLabel"),
                               text(args, "cancelLabel"), text(args, "otherLabel")};
        return dialogs->choose(request);
    });
}

}  // namespace korvela::host
