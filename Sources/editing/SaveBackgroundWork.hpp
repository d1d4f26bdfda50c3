#pragma once
// The work of a save that runs beside its main path, at a lower priority so that the reads and
// the safety check come first: writing the backup's copy and the replacement before the check
// has passed (EarlyWrites), and freeing the large structures of a patch run (Leftovers). Neither
// lets anything show under the file's or a backup's name; both wait for their threads when
// destroyed, so nothing they started outlives the save.
#include <atomic>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "editing/SafeReplacement.hpp"
#include "editing/WriterFileSystem.hpp"
#include "model/shared/LargeBuffer.hpp"

namespace GrampsWriter {

// Lowers the scheduling priority of the calling thread (Linux keeps one per thread), for work
// that can wait while the save's reads and checks run; threads it starts inherit it. Best
// effort: where the system refuses, the thread runs as before.
void yieldToForeground() noexcept;

// The writing of a save that can start before its safety check has passed, on a thread of its
// own: the backup's copy as soon as the file is read, and the replacement (compressed first
// when the file was) as soon as the patched text is there. Nothing of it shows under the
// file's or a backup's name before the save goes ahead; a save that does not get that far
// removes what was written. While the thread runs, the save makes no other file-system calls.
class EarlyWrites {
public:
    // Starts the thread, which writes the backup's copy at once. `original`, `backup` and
    // `fileSystem` must outlive this object.
    EarlyWrites(const SafeReplacement::Original& original, bool compress, SafeReplacement::Backup& backup,
                FileSystem& fileSystem);
    EarlyWrites(const EarlyWrites&) = delete;
    EarlyWrites& operator=(const EarlyWrites&) = delete;

    // Gives up unless finished: waits for the thread and removes what it wrote.
    ~EarlyWrites();

    // The patched text, which must stay as it is until the writes are finished.
    void patchedTextReady(const LargeBuffer& text);

    // Waits for the thread. The replacement is then written (none when the file's folder takes
    // no new files) or its error is thrown (GrampsWriteError: compressionFailed, or what
    // SafeReplacement::writeReplacement threw), and the bytes to write are those of output().
    const std::optional<SafeReplacement::Replacement>& finish();

    // The bytes to write: the patched text, compressed when the file was.
    std::string_view output() const { return compress_ ? std::string_view(packed_) : text_->view(); }

    // The replacement took the file's place.
    void settled() { replacement_.reset(); }

private:
    void join();
    void run(const SafeReplacement::Original& original);

    const bool compress_;
    FileSystem& fileSystem_;
    SafeReplacement::Backup& backup_;
    std::promise<const LargeBuffer*> patched_;
    bool handedOver_ = false;
    std::atomic<bool> abandoned_{false};
    // Set by the thread, read after it has been joined.
    const LargeBuffer* text_ = nullptr;
    std::string packed_;
    bool compressionFailed_ = false;
    std::optional<SafeReplacement::Replacement> replacement_;
    std::exception_ptr replacementError_;
    std::thread thread_;
};

// What a patch run holds that takes a while to free: the document with its index, and the two
// readings of the tree. Each part is freed on a thread of its own as soon as it is no longer
// needed, while the save goes on; destroying this waits until all are gone.
class Leftovers {
public:
    Leftovers() = default;
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers()
    {
        for (std::future<void>& freeing : freeing_) {
            if (freeing.valid())
                freeing.wait();
        }
    }

    // Takes `part` (a unique or shared pointer, or any movable owner) and destroys it on a
    // thread of its own at background priority.
    template <class Part>
    void free(Part part)
    {
        // The part is moved into the task, which is the only owner left.
        freeing_.push_back(std::async(std::launch::async, [owned = std::move(part)]() mutable {
            yieldToForeground();
            [[maybe_unused]] const auto released = std::move(owned);
        }));
    }

private:
    std::vector<std::future<void>> freeing_;
};

}  // namespace GrampsWriter
