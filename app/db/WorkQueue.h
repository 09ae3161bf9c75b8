#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace korvela::db {

// Work off the UI thread, awaited there with co_await. With one thread it is a serialized
// queue: the one writer every save, import, restore and sync apply goes through, so the UI
// thread never waits on SQLite's lock and writes never race each other. A failure comes
// back as the same exception on the awaiting side. Going away waits for queued work.
class WorkQueue {
public:
    explicit WorkQueue(int threads) { m_pool.setMaxThreadCount(threads); }
    ~WorkQueue() { m_pool.waitForDone(); }

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Not a coroutine itself: the work is handed to the pool before this returns, so no
    // coroutine frame has to hold (and copy) the callable.
    template <typename F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        using Outcome = std::variant<Value, std::exception_ptr>;
        // The outcome travels behind a pointer: a QFuture hands its result out by copy, and a
        // loaded list must be moved to the UI thread, not copied there.
        using Held = std::shared_ptr<Outcome>;
        return awaitOutcome<R>(
            QtConcurrent::run(&m_pool, [work = std::move(work)]() mutable -> Held {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        return std::make_shared<Outcome>(std::monostate{});
                    } else {
                        return std::make_shared<Outcome>(std::in_place_index<0>, work());
                    }
                } catch (...) {
                    return std::make_shared<Outcome>(std::current_exception());
                }
            }));
    }

    QThreadPool& pool() { return m_pool; }
    void waitForDone() { m_pool.waitForDone(); }

private:
    template <typename R, typename Held>
    static QCoro::Task<R> awaitOutcome(QFuture<Held> future) {
        const Held outcome = co_await future;
        if (auto* error = std::get_if<std::exception_ptr>(outcome.get()))
            std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<R>) co_return std::move(std::get<0>(*outcome));
    }

    QThreadPool m_pool;
};

}  // namespace korvela::db
