/*
 * Renders the capture's counters as one line of text. The totals come first, then a part for each
 * source and a part for each stream, so two sources and two streams give six parts joined by
 * semicolons.
 */
#include "audio/CaptureReport.h"

#include <QStringList>

namespace kolvi {
namespace {

QString seconds(double value)
{
    // Three decimals with a point whatever the locale: 0.25 becomes "0.250 s".
    return QString::number(value, 'f', 3) + QStringLiteral(" s");
}

QString nameOf(CaptureSource source)
{
    return source == CaptureSource::Microphone ? QStringLiteral("microphone") : QStringLiteral("call");
}

} // namespace

QString CaptureReport::describe() const
{
    QStringList parts;
    parts << QStringLiteral("late frames dropped %1").arg(lateFramesDropped)
          << QStringLiteral("beats ahead of a source %1 (at most %2)")
                 .arg(beatsAheadOfASource)
                 .arg(seconds(furthestAheadSeconds));
    for (const Source &source : sources) {
        // Each arg() fills the lowest marker still left, so the calls must stand in the order of
        // the numbers. Moving one puts its value under another label without an error.
        parts << QStringLiteral("%1: %2 buffers, %3 frames written over, %4 cut at the stop, queue wait up to %5, "
                                "%6 timed from their arrival (off by up to %7)")
                     .arg(nameOf(source.source))
                     .arg(source.buffers)
                     .arg(source.overlapFrames)
                     .arg(source.cutFrames)
                     .arg(seconds(source.longestQueueSeconds))
                     .arg(source.retimedBuffers)
                     .arg(seconds(source.furthestRetimedSeconds));
    }
    for (const CaptureStreamReport &stream : streams) {
        // %10 to %12 are read as two-digit markers, not as %1 followed by a digit. The stream's
        // name goes in first and holds no percent sign, so it adds no marker for later calls to
        // fill.
        parts << QStringLiteral("%1 stream: %2 frames, %3 in holes, clock anchored %4 times (jumps %5), "
                                "%6 delays (held up to %7), came back %8 times (by %9), moved %10 times, "
                                "first data after %11, longest stall %12")
                     .arg(nameOf(stream.source))
                     .arg(stream.frames)
                     .arg(stream.holeFrames)
                     .arg(stream.anchors)
                     .arg(seconds(stream.jumpedSeconds))
                     .arg(stream.delays)
                     .arg(seconds(stream.longestHoldSeconds))
                     .arg(stream.returns)
                     .arg(seconds(stream.returnedSeconds))
                     .arg(stream.moves)
                     .arg(seconds(stream.firstDataSeconds))
                     .arg(seconds(stream.longestStallSeconds));
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace kolvi
