#pragma once
// One reading at a time off the UI thread, for a page that shows a file while it loads. The
// work gets a flag to stop at; what it posts back to the page carries the generation it was
// started in, so that chunks of a reading that was stopped are dropped when they arrive.
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace unitarc::ui {

class BackgroundTask {
public:
    explicit BackgroundTask(QObject* owner) : m_owner(owner) {}
    ~BackgroundTask() { stop(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Posts a call to the owner's thread; it runs only if this reading is still the current one.
    using Post = std::function<void(std::function<void()>)>;

    // Stops the reading before, then runs work(cancel, post) on a thread of its own.
    void start(std::function<void(const std::atomic<bool>& cancel, const Post& post)> work) {
        stop();
        const int generation = ++m_generation;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        m_cancel = cancel;
        m_running = std::make_shared<std::atomic<bool>>(true);
        Post post = [owner = QPointer<QObject>(m_owner), generation, current = &m_generation](std::function<void()> call) {
            if (!owner) return;
            QMetaObject::invokeMethod(
                owner.data(),
                [generation, current, call = std::move(call)] {
                    if (current->load() == generation) call();
                },
                Qt::QueuedConnection);
        };
        m_thread = std::thread([work = std::move(work), cancel, running = m_running, post = std::move(post)] {
            work(*cancel, post);
            running->store(false);
        });
    }

    // Asks the reading to stop and waits for it; what it posted is dropped from now on.
    void stop() {
        ++m_generation;
        if (m_cancel) m_cancel->store(true);
        if (m_thread.joinable()) m_thread.join();
        m_cancel.reset();
    }

    bool running() const { return m_running && m_running->load(); }

private:
    QObject* m_owner;
    std::atomic<int> m_generation{0};
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<std::atomic<bool>> m_running;
    std::thread m_thread;
};

}  // namespace unitarc::ui
