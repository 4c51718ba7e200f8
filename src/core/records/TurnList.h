#pragma once

#include "base/PieceArray.h"
#include "records/CompactList.h"
#include "records/SpeakerLabels.h"
#include "records/TranscriptTurn.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvi {

class JsonArray;
class JsonWriter;

// The compact form of a transcript: the turns' fixed fields side by side,
// each distinct speaker label once, the recognised words of every turn in
// one UTF-8 buffer (in turn order, joined by line feeds), and the few
// corrections apart. Read from disk, the fields and the words are in bulk
// record memory (RecordMemory).
class TurnBlock {
public:
    struct Row {
        QUuid id;
        double start = 0;
        double end = 0;
        quint32 textEnd = 0; // where the turn's words end in `text`
        quint16 speaker = 0; // index into `speakers`
        bool corrected = false;
    };

    qsizetype size() const { return qsizetype(m_rows.size()); }
    TranscriptTurn at(qsizetype index) const;
    bool append(const TranscriptTurn &turn);
    static std::shared_ptr<TurnBlock> make(const QList<TranscriptTurn> &turns);

    const Row &row(qsizetype index) const { return m_rows[std::size_t(index)]; }
    const QString &speaker(qsizetype index) const { return m_speakers.at(row(index).speaker); }
    std::string_view recognisedUtf8(qsizetype index) const;
    const QString *correction(qsizetype index) const;
    const QList<QString> &speakers() const { return m_speakers.list(); }
    std::string_view text() const { return std::string_view(m_text.data(), m_text.size()); }
    bool hasCorrections() const { return !m_corrections.empty(); }
    qint64 memoryBytes() const;

private:
    friend class TurnList;

    std::optional<quint16> speakerIndex(const QString &label);
    void finish();

    PieceArray<Row> m_rows;
    SpeakerLabels m_speakers;
    PieceArray<char> m_text;
    std::vector<std::pair<qsizetype, QString>> m_corrections; // by turn index
};

// A meeting's turns in spoken order (see CompactList for its two forms).
// Besides the list's own operations it reads single fields without making
// the turn, which keeps library-wide passes (signatures, speaker counts,
// search) off the turns' texts.
class TurnList : public CompactList<TranscriptTurn, TurnBlock> {
public:
    using CompactList::CompactList;
    using CompactList::operator=;

    QUuid turnId(qsizetype index) const;
    double turnStart(qsizetype index) const;
    double turnEnd(qsizetype index) const;
    QString speakerOf(qsizetype index) const;
    bool isCorrected(qsizetype index) const;
    // The turn's correction, when it has one.
    std::optional<QString> correctionOf(qsizetype index) const;
    bool hasCorrections() const;

    // The distinct speaker labels, in the order they first speak.
    QList<QString> speakerLabels() const;

    // The recognised words of every turn in UTF-8, in turn order and joined
    // by line feeds, where the list keeps them (valid while the list is not
    // changed; compactBlock() keeps them longer); empty, with no data, unless
    // the list is compact.
    std::string_view recognisedUtf8() const;
    // Where the turn's words are in recognisedUtf8() (compact lists only).
    std::pair<qsizetype, qsizetype> recognisedRange(qsizetype index) const;

    // The memory the turns hold, in bytes (for measurements).
    qint64 memoryBytes() const;

    // The compact form, shared (null unless the list is compact): what the
    // sources of a draft made from these turns point at.
    std::shared_ptr<const TurnBlock> compactBlock() const { return sharedBlock(); }

    void toJson(JsonWriter &writer) const;
    // Reads a stored transcript straight into the compact form; with
    // `idTexts`, also the turns' ids as the document writes them, one per
    // turn (views into the parsed document; empty for a turn of unusual
    // form), for readers of what refers to the turns by id.
    static TurnList fromJson(const JsonArray &array, std::vector<std::string_view> *idTexts = nullptr);
};

} // namespace kolvi
