// What the user feels: the real window (offscreen) on an empty book, on the large data set
// and on four times it, each in a fresh process on a copy of its books. Each action is timed
// from the input to the window painted with its result: start to the main layout, each page
// from the sidebar (first and later visit), a keystroke and a clear in each search, a
// dashboard range, the order form, the best seller's page, a quick sale until the sales list
// shows it and an order edit. Memory after start and after every page. The empty book is
// each action's floor. Prints one table.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "AppContext.h"
#include "BenchHost.h"
#include "Measure.h"
#include "OrderCards.h"
#include "OrdersPage.h"
#include "Pages.h"
#include "Repositories.h"
#include "Root.h"
#include "Screens.h"

using namespace korvela;

namespace {

// Each run is a new process for each set, and the table shows the middle of the three values.
constexpr int RUNS = 3;

// Runs the event loop until `done`, waking at least every millisecond; false after 30 s.
bool until(const std::function<bool()>& done) {
    // Waiting for events blocks until one arrives. The tick guarantees one, so a condition that
    // turns true without an event is still noticed, and so is the time limit.
    QTimer tick;
    tick.start(1);
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One application window on one folder of books, driven by synthetic input. start() must come
// first, because it creates the window that the other actions search and repaint. Results pile up
// in the order measured until print() writes them.
class Session {
public:
    explicit Session(const std::string& folder) : m_host(bench::BenchHost::openHost(folder)) {
        {
            // The settings are saved through a connection of their own, closed before the context
            // is created, so the application comes up with setup done and goes on to its main
            // layout.
            db::Db db(m_host->bridge());
            SettingsPatch patch;
            patch.companyName = "KORVELA";
            patch.themeMode = "light";
            patch.backupSchedule = "none";
            patch.setupComplete = true;
            db::saveSettings(db, patch);
        }
        m_context = shell::createContext(*m_host);
    }

    // The window is built inside the timed action, so its construction and the installing of the
    // screens count towards the start. The action ends once the root is ready and the main layout
    // exists; measure() then paints it.
    void start() {
        measure("start to the main layout painted", [&] {
            m_root = std::make_unique<shell::RootWidget>(*m_context);
            screens::installScreens(*m_root);
            m_root->resize(1280, 820);
            m_root->show();
            m_root->start();
            until([&] {
                return m_root->ready() && m_root->findChild<QWidget*>(QStringLiteral("mainLayout"));
            });
        });
        report("RSS after start (MiB)", double(bench::statusKb("VmRSS:")) / 1024);
    }

    // All pages are visited once before any is visited again, so a later visit never directly
    // follows the first visit to the same page. The dashboard has no first-visit result.
    void pages() {
        for (const char* visit : {"first", "later"}) {
            for (const shell::NavItem& item : shell::NAV_ITEMS) {
                if (item.key == QLatin1String("dashboard") && std::string(visit) == "first")
                    continue;  // shown by the start
                measure(item.key.toStdString() + " from the sidebar, " + visit + " visit",
                        [&] { m_context->app.navigate(item.key); });
            }
        }
        report("RSS after every page (MiB)", double(bench::statusKb("VmRSS:")) / 1024);
    }

    // Each row names a page, its search field and the condition that ends the wait. Only the
    // orders search acts after a pause and must be waited for; for the others the event pass and
    // repaint in measure() suffice. A page whose field is not found adds no results.
    void searches() {
        for (const auto& [page, field, done] :
             std::vector<std::tuple<const char*, const char*, std::function<bool()>>>{
                 {"products", "productSearch", [] { return true; }},
                 {"orders", "orderSearch", [this] { return cardsReplaced(); }},
                 {"sales", "salesSearch", [] { return true; }},
                 {"expenses", "expenseSearch", [] { return true; }}}) {
            m_context->app.navigate(QString::fromLatin1(page));
            settle();
            auto* edit = m_root->findChild<QLineEdit*>(QString::fromLatin1(field));
            if (!edit) continue;
            edit->setFocus();
            remember();
            // For orders this must stay the newest result until the report below, which takes the
            // last entry and subtracts the pause: 230 ms measured with a pause of 150 would be
            // reported as 80.
            measure(std::string(page) + " search: a keystroke", [&] {
                QTest::keyClick(edit, Qt::Key_1);
                until(done);
            });
            // The orders search waits for a pause in typing: what it costs past the wait.
            if (std::string(page) == "orders")
                report("orders search: a keystroke, past its pause",
                       m_results.back().second - screens::OrdersPage::SEARCH_PAUSE_MS);
            // Sets the reset count back to zero. Otherwise the reset caused by the keystroke would
            // satisfy the wait for the clearing at once.
            remember();
            measure(std::string(page) + " search: clearing it", [&] {
                edit->clear();
                until(done);
            });
        }
    }

    // The quick sale and the order edit change the books, so they come after the actions that only
    // read them.
    void actions() {
        m_context->app.navigate(QStringLiteral("dashboard"));
        settle();
        if (auto* year = m_root->findChild<QPushButton*>(QStringLiteral("segment_1y")))
            measure("dashboard range: 1 year", [&] { QTest::mouseClick(year, Qt::LeftButton); });

        measure("order form opened", [&] {
            m_context->app.openQuickAdd(QStringLiteral("order"));
            until([&] { return visibleDialog("quickAddDialog_order") != nullptr; });
        });
        // The form is closed and the window left to settle, so that neither is charged to the next
        // action.
        m_context->app.closeQuickAdd();
        settle();

        const domain::DataSnapshot& data = m_context->data.data();
        // Finds the product with the highest sold quantity. The comparison is strict, so on a tie
        // the earlier product stays: 5, 9, 9 picks the second. Without products nothing is
        // measured, and the table shows -1.0 for that set.
        std::optional<RecordId> best;
        for (const Product& p : data.products)
            if (!best || data.soldOf(p.id) > data.soldOf(*best)) best = p.id;
        if (best) measure("best seller's page", [&] { m_context->app.openProduct(*best); });

        if (!data.products.empty()) quickSale();
        orderEdit();
    }

    // Each call adds one more order to the books, so it can be repeated. The sales page is opened
    // first, so the list is behind the dialog when the sale is saved.
    void quickSale() {
        m_context->app.navigate(QStringLiteral("sales"));
        settle();
        m_context->app.openQuickAdd(QStringLiteral("sale"));
        QWidget* dialog = nullptr;
        // The condition also stores the dialog it finds, which the lookups below use.
        until([&] { return (dialog = visibleDialog("quickAddDialog_sale")) != nullptr; });
        auto* product = dialog->findChild<QComboBox*>(QStringLiteral("productSelect"));
        if (product && product->count() > 1) product->setCurrentIndex(1);
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"));
        // Taken before the click; the sale counts as arrived when the list of orders has grown
        // beyond this.
        const std::size_t orders = m_context->data.data().orders.size();
        measure("quick sale: 保存 until the sales list shows it", [&] {
            QTest::mouseClick(save, Qt::LeftButton);
            until([&] { return m_context->data.data().orders.size() > orders; });
        });
        m_context->app.closeQuickAdd();
        settle();
    }

    // The tab separates name and value for runChild(), which parses these lines in the parent
    // process.
    void print() const {
        for (const auto& [name, value] : m_results) std::printf("%s\t%.1f\n", name.c_str(), value);
    }

private:
    // Times `action` until the window has been painted with what it did.
    void measure(const std::string& name, const std::function<void()>& action) {
        // The clock covers the action, one pass over the pending events and the painting.
        // repaint() paints at once, where update() would only queue it, so the paint falls inside
        // the sample. Other visible top-level windows, such as dialogs, are painted too.
        QElapsedTimer timer;
        timer.start();
        action();
        QCoreApplication::processEvents();
        m_root->repaint();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_root.get() && w->isVisible()) w->repaint();
        m_results.emplace_back(name, double(timer.nsecsElapsed()) / 1e6);
    }
    void report(const std::string& name, double value) { m_results.emplace_back(name, value); }
    // Runs the event loop for 200 ms, so that work left over from the previous step is not timed
    // with the next one.
    void settle() {
        QTest::qWait(200);
        m_root->repaint();
    }
    // Looks for a dialog both as a window of its own and as a child inside one. Null means it is
    // not visible yet, which lets callers poll with until().
    QWidget* visibleDialog(const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
            if (auto* child = w->findChild<QWidget*>(QString::fromLatin1(name)))
                if (child->isVisible()) return child;
        }
        return nullptr;
    }
    // The orders page filters after a pause in typing, then gives its cards new rows.
    void remember() {
        auto* view = m_root->findChild<QAbstractItemView*>(QStringLiteral("orderCards"));
        // A model already being watched is not connected again, or one reset would count several
        // times. Only the count starts over.
        if (!view || view->model() == m_cardModel) {
            m_resets = 0;
            return;
        }
        m_cardModel = view->model();
        QObject::connect(m_cardModel, &QAbstractItemModel::modelReset, [this] { ++m_resets; });
        m_resets = 0;
    }
    bool cardsReplaced() const { return m_resets > 0; }

    // Edits the first order card as a user would, by clicking its edit area; a book without orders
    // is skipped.
    void orderEdit() {
        m_context->app.navigate(QStringLiteral("orders"));
        settle();
        auto* cards = m_root->findChild<screens::OrderCardView*>(QStringLiteral("orderCards"));
        const auto* model =
            cards ? static_cast<const screens::OrderCardModel*>(cards->model()) : nullptr;
        if (!model || model->cardCount() == 0) return;
        // The card's parts are areas of the view, not widgets, so the click goes to the viewport
        // at the centre of the part's rectangle.
        const QRect edit = cards->partRect(model->card(0).id, screens::OrderCardView::Part::Edit);
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, edit.center());
        QWidget* dialog = nullptr;
        until([&] { return (dialog = visibleDialog("orderEditDialog")) != nullptr; });
        auto* quantity = dialog->findChild<QLineEdit*>(QStringLiteral("lineQuantity"));
        if (quantity) quantity->setText(QStringLiteral("3"));
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"));
        // An edit leaves the number of orders unchanged, so the wait watches the data version,
        // where quickSale() can watch the count.
        const int version = m_context->data.version();
        measure("order edit: 保存 until the order shows it", [&] {
            QTest::mouseClick(save, Qt::LeftButton);
            until([&] { return m_context->data.version() > version; });
        });
    }

    // Members are destroyed in reverse order: the window goes before the context it uses, and the
    // context before its host.
    std::unique_ptr<host::Host> m_host;
    std::shared_ptr<shell::AppContext> m_context;
    std::unique_ptr<shell::RootWidget> m_root;
    std::vector<std::pair<std::string, double>> m_results;
    // Becomes null by itself when the model is deleted, so a new model at the same address is not
    // taken for the one already connected.
    QPointer<QAbstractItemModel> m_cardModel;
    int m_resets = 0;
};

// One run on a copy of the set's books: prints "name<TAB>value" lines.
int child(int argc, char** argv, const std::string& set) {
    // Must be set before the QApplication is constructed, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // For "empty" the folder stays bare and the session begins with no books. Any name other than
    // "empty" and "large" means the fourfold set.
    if (set != "empty") {
        const std::string source = set == "large" ? bench::BenchHost::large().dbFile()
                                                  : bench::BenchHost::scaled(4).dbFile();
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        QFile::copy(QString::fromStdString(source),
                    dir.filePath(QStringLiteral("config/korvela-finance.db")));
    }
    Session session(dir.path().toStdString());
    session.start();
    // KORVELA_BENCH_REPEAT=quickSale: that action alone, many times over (for a profiler).
    if (qEnvironmentVariable("KORVELA_BENCH_REPEAT") == QLatin1String("quickSale")) {
        for (int i = 0; i < 30; ++i) session.quickSale();
        session.print();
        std::fflush(stdout);
        std::_Exit(0);
    }
    session.pages();
    session.searches();
    session.actions();
    session.print();
    // _Exit skips the flushing of stdio, so the results would be lost without this.
    std::fflush(stdout);
    std::_Exit(0);  // the window and its workers need no orderly end here
}

// Runs one set in a fresh process and returns its results in printed order. A failure or more than
// ten minutes ends the whole benchmark.
std::vector<std::pair<std::string, double>> runChild(const QString& self, const char* set) {
    QProcess process;
    process.start(self, {QStringLiteral("--child"), QString::fromLatin1(set)});
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "the %s run failed: %s\n", set,
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    std::vector<std::pair<std::string, double>> results;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // Splits at the last tab, so "order form opened", a tab and "12.3" become the name and
        // 12.3. The empty piece after the final newline has no tab and is dropped.
        const int tab = line.lastIndexOf('\t');
        if (tab > 0)
            results.emplace_back(line.left(tab).toStdString(), line.mid(tab + 1).toDouble());
    }
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before the QCoreApplication below, because the child creates a QApplication and a
    // process may hold only one application object.
    if (argc == 3 && std::string(argv[1]) == "--child") return child(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // The data sets are generated before any timing.
    bench::BenchHost::large();
    bench::BenchHost::scaled(4);
    // Keeps the actions in the order they first appeared, since the map would list them
    // alphabetically. An action missing on the empty book joins when a larger set reports it.
    std::vector<std::string> order;
    std::map<std::string, std::map<std::string, std::vector<double>>> samples;
    // The sets take turns within each run, so a slow spell of the machine does not fall on one set
    // alone.
    for (int run = 0; run < RUNS; ++run) {
        for (const char* set : {"empty", "large", "x4"}) {
            for (const auto& [name, value] : runChild(self, set)) {
                if (std::find(order.begin(), order.end(), name) == order.end())
                    order.push_back(name);
                samples[name][set].push_back(value);
            }
        }
    }
    std::printf(
        "| action (median of %d, ms unless MiB) | empty book | large set | 4× | 4× / large |\n",
        RUNS);
    std::printf("|---|---|---|---|---|\n");
    for (const std::string& name : order) {
        auto& s = samples[name];
        // -1.0 marks an action that a set never reported, which also keeps median() from getting
        // an empty list.
        const auto value = [&](const char* set) {
            return s.count(set) ? bench::median(s[set]) : -1.0;
        };
        // The last column shows how the cost grows with the books: 40 ms on the large set and 100
        // on the fourfold one print 2.50. Without a positive large value it prints 0.00 instead of
        // dividing.
        const double large = value("large"), x4 = value("x4");
        std::printf("| %s | %.1f | %.1f | %.1f | %.2f |\n", name.c_str(), value("empty"), large, x4,
                    large > 0 ? x4 / large : 0.0);
    }
    return 0;
}
