#pragma once

#include "async/CancelToken.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kolvi {

class EngineSupervisor;
class MeetingStore;

// The main window's background re-check of the local engines: while the
// window's content is shown, wait `interval`, then run each step in turn
// (probe the speech engine, probe the notes engine, let the supervisor correct
// its states), and again. Cycles never overlap. A cancellation that cuts a
// wait short still lets that cycle's steps run once; then the loop ends.
namespace EngineCheckLoop {

using Step = std::function<QCoro::Task<>()>;

inline constexpr std::chrono::milliseconds defaultInterval{std::chrono::seconds(15)};

// The steps of the window's loop over the store and the supervisor. Each
// step does nothing once its object is gone.
std::vector<Step> steps(MeetingStore *store, EngineSupervisor *engines);

// Runs until `token` is cancelled. Holds no reference to whoever started it.
QCoro::Task<> run(std::vector<Step> steps, std::chrono::milliseconds interval, std::shared_ptr<CancelToken> token);

} // namespace EngineCheckLoop

} // namespace kolvi
