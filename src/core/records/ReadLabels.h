#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvi {

// The speaker labels of a list being read from a record, in UTF-8, numbered
// in the order they first appear. The label found last (most often the next
// one's too) and the first few are compared in line; beyond those, labels
// are found through a hash, so that a record naming thousands of speakers
// reads in time in proportion to its size.
class ReadLabels {
public:
    struct Found {
        std::size_t number;
        bool added; // the label is new
    };

    // The label's number, the label added when it is new. The text must
    // outlive this list.
    Found find(std::string_view label);
    std::size_t size() const { return m_labels.size(); }

private:
    static constexpr std::size_t inLine = 8;

    std::vector<std::string_view> m_labels;
    std::unordered_map<std::string_view, std::size_t> m_index; // every label, once there are more than `inLine`
    std::size_t m_last = 0;
};

} // namespace kolvi
