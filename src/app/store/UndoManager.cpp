/*
 * Keeps undo and redo as two stacks of closures; the mode set while one runs steers what it
 * registers to the right stack.
 */
#include "store/UndoManager.h"

#include <algorithm>
#include <utility>

namespace kolvi {

void UndoManager::registerUndo(const QObject *target, std::function<void()> action)
{
    std::vector<Action> &into = m_mode == Mode::Undoing ? m_redo : m_undo;
    if (m_mode == Mode::Normal)
        m_redo.clear();
    into.push_back(Action{target, std::move(action), {}});
    m_named = &into;
    Q_EMIT changed();
}

void UndoManager::setActionName(const QString &name)
{
    if (!m_named || m_named->empty())
        return;
    m_named->back().name = name;
    Q_EMIT changed();
}

void UndoManager::undo()
{
    runLast(m_undo, Mode::Undoing);
}

void UndoManager::redo()
{
    runLast(m_redo, Mode::Redoing);
}

void UndoManager::runLast(std::vector<Action> &actions, Mode mode)
{
    if (actions.empty() || m_mode != Mode::Normal)
        return;
    Action action = std::move(actions.back());
    actions.pop_back();
    // Cleared so that a name set by an action that registers nothing cannot rename an older entry.
    // The action was already popped, so what it registers does not disturb it.
    m_named = nullptr;
    m_mode = mode;
    action.run();
    m_mode = Mode::Normal;
    m_named = nullptr;
    Q_EMIT changed();
}

void UndoManager::removeAllActions(const QObject *target)
{
    const auto ofTarget = [target](const Action &action) { return action.target == target; };
    std::erase_if(m_undo, ofTarget);
    std::erase_if(m_redo, ofTarget);
    m_named = nullptr;
    Q_EMIT changed();
}

} // namespace kolvi
