#pragma once
// The order in which the families of a check count: ascending by their handles, then by their
// table keys, as AnalysisText orders texts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "model/shared/Text.hpp"

// The order of families: by the order key of the handle, then by that of the table key
// (AnalysisText::orderKey). An ASCII text is its own key and is not copied. The first eight
// bytes of the handle's key, as a number, decide most comparisons.
class FamilyOrderKey {
public:
    FamilyOrderKey(std::string_view handle, std::string_view tableKey) : handle_(handle), key_(tableKey)
    {
        if (!Text::isAscii(handle) || !Text::isAscii(tableKey)) {
            composed_ = std::make_unique<std::pair<std::string, std::string>>(AnalysisText::orderKey(handle),
                                                                              AnalysisText::orderKey(tableKey));
            handle_ = composed_->first;
            key_ = composed_->second;
        }
        for (std::size_t i = 0; i < 8; ++i)
            prefix_ = prefix_ << 8 | (i < handle_.size() ? static_cast<unsigned char>(handle_[i]) : 0u);
    }

    std::uint64_t prefix() const { return prefix_; }
    bool operator<(const FamilyOrderKey& other) const
    {
        if (prefix_ != other.prefix_)
            return prefix_ < other.prefix_;
        if (const int order = handle_.compare(other.handle_); order != 0)
            return order < 0;
        return key_ < other.key_;
    }

private:
    std::string_view handle_;
    std::string_view key_;
    std::unique_ptr<std::pair<std::string, std::string>> composed_;  // the keys of non-ASCII texts
    std::uint64_t prefix_ = 0;
};
