// The GEDCOM reader's entry points: the file's bytes, lent or handed over, decoded, walked and
// assembled. Bytes handed over are the reader's to free as soon as nothing reads them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "model/shared/Parallel.hpp"

namespace GEDCOMParser {

namespace {

// Decodes, walks and assembles. `bytes`, when not null, holds `data` and is the reader's to
// free: at once when the text is a decoded copy, else part by part as the records are assembled.
GrampsDatabaseBuilder readBuilder(std::string_view data, std::string* bytes)
{
    if (data.empty())
        throw emptyData();
    std::string storage;
    const auto text = decodeView(data, storage);
    if (!text)
        throw invalidEncoding();
    const bool decodedCopy = !text->empty() && text->data() == storage.data();
    if (bytes && decodedCopy)
        std::string().swap(*bytes);
    // Small files are walked on one thread; large ones in more parts than threads, as records
    // differ in size.
    constexpr std::size_t parallelFrom = 2 << 20;
    std::vector<ParseResult> parts = walk(*text, text->size() < parallelFrom ? 1 : Parallel::threadCount() * 2);
    return assemble(parts, decodedCopy || bytes != nullptr);
}

}  // namespace

GrampsDatabaseBuilder parseBuilder(std::string_view data)
{
    return readBuilder(data, nullptr);
}

GrampsDatabaseBuilder parseBuilderTakingBytes(std::string&& data)
{
    std::string bytes = std::move(data);
    return readBuilder(bytes, &bytes);
}

DatabasePtr parse(std::string_view data)
{
    return parseBuilder(data).build();
}

}  // namespace GEDCOMParser
