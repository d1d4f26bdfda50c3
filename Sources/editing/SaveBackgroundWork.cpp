/*
 * Runs the slow writes of a save on a second thread, which the main path steers through a promise
 * and a flag. The constructor starts run(), which writes the backup's copy and then blocks until
 * patchedTextReady() or the destructor fulfils the promise. finish() joins before it reads the
 * results, so the plain members the thread sets need no lock.
 */
#include "editing/SaveBackgroundWork.hpp"

#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

#include "editing/GrampsWriteError.hpp"
#include "model/shared/Gzip.hpp"

namespace GrampsWriter {

void yieldToForeground() noexcept
{
    constexpr int kBackgroundNice = 10;
    // -1 is also a valid nice value, so only a cleared errno tells a failed call from a real
    // result.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0 && current < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
}

// --- EarlyWrites ----------------------------------------------------------------------------

EarlyWrites::EarlyWrites(const SafeReplacement::Original& original, bool compress, SafeReplacement::Backup& backup,
                         FileSystem& fileSystem)
    : compress_(compress), fileSystem_(fileSystem), backup_(backup)
{
    thread_ = std::thread([this, &original] { run(original); });
}

EarlyWrites::~EarlyWrites()
{
    // Set before the promise is fulfilled: a thread that already has its text learns of the end
    // only from this flag, while one still waiting is woken by the null.
    abandoned_ = true;
    if (!handedOver_)
        patched_.set_value(nullptr);
    join();
    if (replacement_)
        fileSystem_.removeFile(replacement_->temporary);
}

void EarlyWrites::patchedTextReady(const LargeBuffer& text)
{
    handedOver_ = true;
    patched_.set_value(&text);
}

const std::optional<SafeReplacement::Replacement>& EarlyWrites::finish()
{
    join();
    if (compressionFailed_)
        throw GrampsWriteError::compressionFailed();
    if (replacementError_)
        std::rethrow_exception(replacementError_);
    return replacement_;
}

void EarlyWrites::join()
{
    // finish() and the destructor both come here, and joining a thread twice would throw.
    if (thread_.joinable())
        thread_.join();
}

void EarlyWrites::run(const SafeReplacement::Original& original)
{
    // This work only has to be done by the time the safety check has passed; the reads and
    // the check come first.
    yieldToForeground();
    try {
        backup_.writeCopy(fileSystem_);
        text_ = patched_.get_future().get();
        if (text_ == nullptr || abandoned_)
            return;
        if (compress_) {
            std::optional<std::string> packed = Gzip::compress(text_->view());
            if (!packed) {
                compressionFailed_ = true;
                return;
            }
            packed_ = std::move(*packed);
        }
        if (abandoned_)
            return;
        replacement_ = SafeReplacement::writeReplacement(output(), original, fileSystem_);
    } catch (...) {
        replacementError_ = std::current_exception();
    }
}

}  // namespace GrampsWriter
