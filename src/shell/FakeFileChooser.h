#pragma once

#include "FileChooser.h"

#include <QCoroTimer>

#include <chrono>

namespace kolvi {

// A file chooser that answers as a test says: each request is written down
// and given the next answer, a moment later, as a person would (cancelled
// once no answer is left).
class FakeFileChooser final : public FileChooser {
public:
    QList<Answer> answers;
    QList<Request> requests;

    QCoro::Task<Answer> openFile(Request request) override
    {
        requests.append(request);
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return answers.isEmpty() ? Answer::cancelled() : answers.takeFirst();
    }
};

} // namespace kolvi
