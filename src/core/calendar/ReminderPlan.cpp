/*
 * Builds the notification list in one pass over the calls, then sorts it and only then cuts it to
 * the cap, so that the reminders dropped are the latest ones and not whichever calls came last in
 * the input.
 */
#include "calendar/ReminderPlan.h"

#include <algorithm>

namespace kolvi::ReminderPlan {

namespace {

// "Starts in a minute", the attendees, a full stop. The text stays the same
// whatever the lead, as the notification always fires a minute ahead.
QString body(const QList<QString> &attendees)
{
    // No attendees give "Starts in a minute."; Ann and Bo give "Starts in a minute with Ann and
    // Bo."
    QString text = QStringLiteral("Starts in a minute");
    if (attendees.size() == 1)
        text += QStringLiteral(" with ") + attendees[0];
    else if (attendees.size() == 2)
        text += QStringLiteral(" with ") + attendees[0] + QStringLiteral(" and ") + attendees[1];
    else if (attendees.size() > 2)
        text += QStringLiteral(" with ") + attendees[0] + QStringLiteral(" and ")
            + QString::number(attendees.size() - 1) + QStringLiteral(" others");
    return text + u'.';
}

} // namespace

QString identifier(const QString &sourceKey)
{
    return identifierPrefix + sourceKey;
}

QList<Reminder> reminders(const QList<CalendarEvent> &calls, Timestamp now, double lead, double horizon,
                          qsizetype cap)
{
    QList<Reminder> plan;
    for (const auto &call : calls) {
        if (!call.start || call.source.cancelled)
            continue;
        if (call.attendees.isEmpty() && !call.joinURL)
            continue;
        const Timestamp fireDate = call.start->addingSeconds(-lead);
        // Both bounds are strict. With now 1000, lead 60 and horizon 3600, a start of 1060 would
        // fire at 1000 and is skipped, 1061 is kept, and 4600 is skipped.
        if (!(fireDate > now) || !(*call.start < now.addingSeconds(horizon)))
            continue;
        const QString key = call.source.key();
        plan.append(Reminder{identifier(key), fireDate, call.title, body(call.attendees), key});
    }
    std::stable_sort(plan.begin(), plan.end(),
                     [](const Reminder &a, const Reminder &b) { return a.fireDate < b.fireDate; });
    // The size check matters because resize() on a shorter plan would append blank reminders.
    if (plan.size() > std::max<qsizetype>(cap, 0))
        plan.resize(std::max<qsizetype>(cap, 0));
    return plan;
}

} // namespace kolvi::ReminderPlan
