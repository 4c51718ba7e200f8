#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace kolvi {

// A small undo manager of the window's Edit menu. An action registered while
// an undo runs becomes the redo of that undo, and one registered while a redo
// runs becomes undoable again; any other registration starts a new history
// branch (the redo list is cleared). Actions are grouped per target so that a
// view can withdraw one owner's actions. Main thread only.
class UndoManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(QString undoActionName READ undoActionName NOTIFY changed)
    Q_PROPERTY(QString redoActionName READ redoActionName NOTIFY changed)

public:
    using QObject::QObject;

    // Registers the opposite of what was just done; name it with
    // setActionName() right after.
    void registerUndo(const QObject *target, std::function<void()> action);
    void setActionName(const QString &name);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    QString undoActionName() const { return m_undo.empty() ? QString() : m_undo.back().name; }
    QString redoActionName() const { return m_redo.empty() ? QString() : m_redo.back().name; }

    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();

    // Withdraws every action registered for `target`, in both directions.
    void removeAllActions(const QObject *target);

Q_SIGNALS:
    void changed();

private:
    struct Action {
        const QObject *target = nullptr;
        std::function<void()> run;
        QString name;
    };
    enum class Mode { Normal, Undoing, Redoing };
    // Takes the last action off `actions` and runs it in `mode`.
    void runLast(std::vector<Action> &actions, Mode mode);

    std::vector<Action> m_undo;
    std::vector<Action> m_redo;
    Mode m_mode = Mode::Normal;
    // The list that received the latest registration, whose last action
    // setActionName() names.
    std::vector<Action> *m_named = nullptr;
};

} // namespace kolvi
