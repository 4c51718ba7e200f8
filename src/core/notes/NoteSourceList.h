#pragma once

#include "base/PieceArray.h"
#include "notes/NoteSource.h"
#include "records/CompactList.h"
#include "records/SpeakerLabels.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvi {

class JsonArray;
class JsonWriter;
class TurnBlock;
class TurnList;

// The compact form of a draft's sources. A source is most often a turn of
// the transcript the draft was made from: its turn's id and times, and its
// turn's words or a piece of them. Such a source keeps only which turn it
// is and where its text lies in the transcript's words; the block shares
// the transcript's compact form. Other sources keep their fields and texts
// apart. Ids of the usual form (S1, S2, ... in order) are not stored.
class NoteSourceBlock {
public:
    struct Row {
        quint32 turn = 0;      // a turn of `m_transcript`, or an entry of `m_fields`
        quint32 textBegin = 0; // in the transcript's words, or in `m_own`
        quint32 textEnd = 0;
        quint16 speaker = 0;   // index into `m_speakers`
        quint8 flags = 0;
    };
    enum Flag : quint8 {
        OwnFields = 1,    // turn id and times are in m_fields
        InTranscript = 2, // the text is in the transcript's words
        UsualId = 4,      // the id is "S" and the position counted from 1
    };
    struct Fields {
        QUuid turnID;
        double start = 0;
        double end = 0;
    };

    qsizetype size() const { return qsizetype(m_rows.size()); }
    NoteSource at(qsizetype index) const;
    bool append(const NoteSource &source);
    static std::shared_ptr<NoteSourceBlock> make(const QList<NoteSource> &sources);

    QUuid turnID(qsizetype index) const;
    double start(qsizetype index) const;
    double end(qsizetype index) const;
    std::string_view textUtf8(qsizetype index) const;
    QString id(qsizetype index) const;
    const QString &speaker(qsizetype index) const { return m_speakers.at(m_rows[std::size_t(index)].speaker); }
    qint64 memoryBytes() const;

private:
    friend class NoteSourceList;

    std::optional<quint16> speakerIndex(const QString &label);
    void finish();

    PieceArray<Row> m_rows;
    std::vector<Fields> m_fields;
    SpeakerLabels m_speakers;
    QByteArray m_own; // the texts found in no turn
    std::shared_ptr<const TurnBlock> m_transcript;
    std::vector<std::pair<qsizetype, QString>> m_ids; // ids of another form, by position
};

// A notes draft's sources (see CompactList for its two forms).
class NoteSourceList : public CompactList<NoteSource, NoteSourceBlock> {
public:
    using CompactList::CompactList;
    using CompactList::operator=;

    // Makes the list compact, pointing at the transcript's turns for every
    // source found there instead of keeping it again: the sources of a draft
    // are the turns of the transcript it was made from.
    void shareTextWith(const TurnList &turns);
    // Whether the list is compact and points at these turns as they are now.
    bool sharesTextWith(const TurnList &turns) const;

    // The memory the sources hold, in bytes, not counting what they share
    // with a transcript (for measurements).
    qint64 memoryBytes() const;

    // While one lives on a thread, sources read on that thread point at
    // these turns (compact ones) wherever they are found there: a record's
    // draft is read after its transcript. `idTexts`, when given, are the
    // turns' ids as the same document writes them (one per turn, as
    // TurnList::fromJson() gives them): a source whose turn id is written
    // the same way is that turn's without reading the id again.
    class ReadAlongside {
    public:
        explicit ReadAlongside(const TurnList &turns, std::span<const std::string_view> idTexts = {});
        ~ReadAlongside();
        ReadAlongside(const ReadAlongside &) = delete;
        ReadAlongside &operator=(const ReadAlongside &) = delete;

        const TurnList &turns() const { return m_turns; }
        std::span<const std::string_view> idTexts() const { return m_idTexts; }

    private:
        const TurnList &m_turns;
        std::span<const std::string_view> m_idTexts;
        const ReadAlongside *m_previous;
    };

    void toJson(JsonWriter &writer) const;
    static NoteSourceList fromJson(const JsonArray &array);
};

} // namespace kolvi
