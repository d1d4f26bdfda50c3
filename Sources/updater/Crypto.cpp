/*
 * Wraps libsodium's raw-pointer calls in functions that take and return strings, with binary
 * digests, keys and signatures carried as raw bytes in std::string. The free functions that call
 * the library initialise it first. Signing does not, because a key can only come from one of the
 * two factory functions, or from a copy of such a key, and both have initialised the library by
 * then. Text forms of seeds and public keys go through the Base64 pair, and the file digest goes
 * through the hexadecimal writer.
 */
#include "updater/Crypto.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "updater/CommandRunner.hpp"

namespace fs = std::filesystem;

namespace Crypto {
namespace {

// The static is set once, even with several threads calling at the same time, and its result is
// kept: after one failure each later call throws too.
void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string base64Encode(std::string_view bytes)
{
    ensureSodium();
    // The library's length counts a terminating zero, so 32 bytes need 45 characters here and
    // leave 44 after the resize.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytesOf(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    ensureSodium();
    if (text.size() % 4 != 0)
        return std::nullopt;
    // This is the upper bound, and padding makes the real length smaller: 44 characters reserve 33
    // bytes, and a 32-byte value then cuts that to 32. Empty text decodes to an empty string, not
    // to none.
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the library reports where it stopped instead of failing on leftover
    // characters, so the comparison with the end of the text is what rejects them.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xAF would give a negative
        // index instead of 10 and 15.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string sha256(std::string_view bytes)
{
    ensureSodium();
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()), bytesOf(bytes), bytes.size());
    return digest;
}

std::string fileSHA256(const fs::path& file, std::stop_token stopToken)
{
    ensureSodium();
    const auto fail = [&](int error) {
        return fs::filesystem_error("Could not read the file", file, std::error_code(error, std::generic_category()));
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rbe"), &std::fclose);
    if (!in)
        throw fail(errno);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> chunk(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
        // Zero means either end of file or a read error, and only ferror tells them apart. A short
        // but non-zero read is hashed like a full one.
        if (n == 0) {
            if (std::ferror(in.get()))
                throw fail(errno ? errno : EIO);
            break;
        }
        // Tested only after a read that returned data, so an empty file yields its digest even
        // when a stop was already requested.
        if (stopToken.stop_requested())
            throw CommandRunner::Failure(CommandRunner::FailureCode::cancelled, "The operation was cancelled.");
        crypto_hash_sha256_update(&state, chunk.data(), n);
    }
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return hex(digest);
}

SigningKey SigningKey::generate()
{
    ensureSodium();
    SigningKey key;
    randombytes_buf(key.seed_.data(), key.seed_.size());
    crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), key.seed_.data());
    return key;
}

std::optional<SigningKey> SigningKey::fromSeedText(std::string_view base64Seed)
{
    const auto seed = base64Decode(base64Seed);
    // The length must be checked before the copy, since the target array holds exactly 32 bytes.
    if (!seed || seed->size() != crypto_sign_SEEDBYTES)
        return std::nullopt;
    SigningKey key;
    std::copy(seed->begin(), seed->end(), key.seed_.begin());
    crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), key.seed_.data());
    return key;
}

SigningKey::~SigningKey()
{
    // Unlike a plain memset, sodium_memzero is not optimised away before the object dies. Each
    // copy of a key wipes its own arrays; the public half needs no wiping.
    sodium_memzero(seed_.data(), seed_.size());
    sodium_memzero(secret_.data(), secret_.size());
}

std::string SigningKey::seedText() const
{
    return base64Encode(std::string_view(reinterpret_cast<const char*>(seed_.data()), seed_.size()));
}

std::string SigningKey::publicKey() const
{
    return std::string(reinterpret_cast<const char*>(public_.data()), public_.size());
}

std::string SigningKey::publicKeyText() const
{
    return base64Encode(publicKey());
}

std::string SigningKey::sign(std::string_view message) const
{
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytesOf(message), message.size(),
                         secret_.data());
    return signature;
}

bool verify(std::string_view signature, std::string_view message, std::string_view publicKey)
{
    ensureSodium();
    // The library takes bare pointers and assumes these two lengths, so a shorter string would be
    // read past its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(), bytesOf(publicKey)) == 0;
}

std::string makeUUID()
{
    ensureSodium();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // The upper four bits become the version, 4, so 0xAB turns into 0x4B. The next line sets the
    // top two bits to the variant 10, so 0xFF turns into 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace Crypto
