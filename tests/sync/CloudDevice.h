/*
 * Gives a cloud test one complete installation and short calls to drive it by hand. Call connect
 * first to store the identity and connection values, then sign up or in through account, then
 * refreshSession, which keeps the session whose access token upload and pull send. No engine is
 * involved, so the test decides when rows move.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

#include "CloudAccount.h"
#include "CloudClient.h"
#include "Database.h"
#include "Repositories.h"
#include "SyncMeta.h"
#include "SyncOps.h"
#include "TestHost.h"

namespace korvela::testing {

// One installation for the cloud tests: its own folder, database, identity and client.
struct CloudDevice {
    TestHost t;
    db::Db db{t.bridge()};
    sync::CloudAccount account{db};
    sync::Session session;

    sync::CloudClient& client() { return *account.initSupabaseClient(); }
    void connect(const std::string& url, const std::string& key, bool enabled = false) {
        sync::ensureDeviceIdentity(db);
        sync::writeSyncMeta(db,
                            {.syncEnabled = enabled, .supabaseUrl = url, .supabaseAnonKey = key});
    }
    // Needs a signed-in account, as the optional session is dereferenced directly. Upload and pull
    // use this copy and do not renew it.
    void refreshSession() { session = *QCoro::waitFor(client().getSession()); }
    sync::UploadResult upload() {
        return QCoro::waitFor(sync::uploadBatch(db, client(), session.accessToken));
    }
    // The sizes of the batches sent until the outbox was empty.
    std::vector<int> uploadAll() {
        std::vector<int> batches;
        // A batch that sends nothing ends the loop: uploads of 100, 50 and 0 give {100, 50}.
        for (int sent = upload().sent; sent > 0; sent = upload().sent) batches.push_back(sent);
        return batches;
    }
    sync::PullResult pull() {
        return QCoro::waitFor(sync::pullChanges(db, client(), session.accessToken));
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Json& r : db.select("SELECT name FROM products ORDER BY name"))
            out.push_back(r["name"].get<std::string>());
        return out;
    }
    // Starting at 10000 keeps the names equally long, so names() lists p10000, p10001 and so on in
    // the order they were made.
    void addProducts(int count, int firstNumber = 10000) {
        db.writeTransaction([&] {
            for (int i = 0; i < count; ++i)
                db::createProduct(db,
                                  {.name = "p" + std::to_string(firstNumber + i), .price = 100});
        });
    }
};

}  // namespace korvela::testing
