#pragma once

#include <QObject>

#include <atomic>
#include <memory>

namespace kolvi {

// A request to stop an operation, shared between whoever may cancel it and
// the operation itself. cancel() is for the main thread; isCancelled() may be
// read from any thread.
class CancelToken : public QObject {
    Q_OBJECT

public:
    static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }

    bool isCancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }

    // Marks the token cancelled and announces it once; later calls do nothing.
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    std::atomic<bool> m_cancelled{false};
};

} // namespace kolvi
