#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "SyncApply.h"

namespace korvela::db {
class Db;
}

// One upload batch and one pull, as the engine runs them.
namespace korvela::sync {

class CloudClient;

// Runs a piece of database work and resumes when it is done: inline by default; the engine
// passes the application's one writer so that the event thread never waits on SQLite.
using DbRunner = std::function<QCoro::Task<>(std::function<void()>)>;
DbRunner inlineRunner();

inline constexpr int UPLOAD_BATCH = 100;
inline constexpr int PULL_PAGE = 500;

std::int64_t countPendingOutbox(db::Db& db);

struct UploadResult {
    int sent = 0;
    std::int64_t remaining = 0;
};
// The oldest outbox rows (at most 100) into the cloud change log, then out of the outbox.
// Throws with the service's message; then nothing is deleted.
QCoro::Task<UploadResult> uploadBatch(db::Db& db, CloudClient& client, std::string accessToken,
                                      DbRunner run = inlineRunner());

struct PullResult {
    int applied = 0;
    int pages = 0;
    std::int64_t cursor = 0;
    std::vector<std::string> failures;  // changes that could not be applied
    TouchedLists touched;               // what the applied changes reached here
};
// Called after each page: changes pulled so far, and how many the cloud held after last_rev
// when the pull began (0 when the service did not say).
using PullProgress = std::function<void(std::int64_t pulled, std::int64_t known)>;
// Every change after last_rev, 500 a page; each page is applied in one transaction that
// also moves last_rev past it. Throws with the service's message; the pages applied stay.
QCoro::Task<PullResult> pullChanges(db::Db& db, CloudClient& client, std::string accessToken,
                                    DbRunner run = inlineRunner(), PullProgress progress = {});

// Business records are kept here (the seeded categories aside).
bool hasLocalBooks(db::Db& db);
// These books go to the account they are now signed in to: every record is queued again (a
// parent with its lines) and the new account's log is read from its start.
void resendAllBooks(db::Db& db);
// These books give way to the account's: every record is removed without being sent, and
// the account's log is read from its start. The caller makes a backup first.
void dropBooksForAccount(db::Db& db);

// This device's row in the account's device list; failures are ignored.
QCoro::Task<> touchDeviceRecord(db::Db& db, CloudClient& client, std::string accessToken,
                                std::string userId);

}  // namespace korvela::sync
