#pragma once

namespace kolvi {

class JsonValue;
class JsonWriter;

// Writes a value read from some other program's JSON again through the
// project's writer: object keys in ascending order (of a key given twice,
// the first occurrence, which is also the one a reader finds), whole numbers
// as integers, other numbers in their shortest form. Nesting is bounded by
// the parser's depth limit.
void copyJson(JsonWriter &writer, const JsonValue &value);

} // namespace kolvi
