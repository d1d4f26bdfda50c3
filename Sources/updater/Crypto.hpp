#pragma once
// SHA-256, Ed25519 and standard Base64 on libsodium, in the forms the updater uses them.
#include <array>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace Crypto {

// Standard Base64 with padding.
std::string base64Encode(std::string_view bytes);
// Strict decoding: padding required, nothing outside the alphabet (no blanks, no line breaks).
std::optional<std::string> base64Decode(std::string_view text);

std::string hex(std::string_view bytes);  // lower-case, two digits per byte
// A fresh random UUID (version 4) in its 36-character text form, upper-case.
std::string makeUUID();
std::string sha256(std::string_view bytes);  // the 32-byte digest

// The SHA-256 of a file as 64 lower-case hexadecimal digits, read in chunks of 1 MiB. Throws
// std::filesystem::filesystem_error when the file cannot be opened or read, and the command
// runner's cancellation failure when the stop token is triggered between two chunks.
std::string fileSHA256(const std::filesystem::path& file, std::stop_token stopToken = {});

// An Ed25519 key pair made from (or kept as) its 32-byte seed. The seed is the private key:
// it lives in a file readable only by its owner, never in a program or the repository.
class SigningKey {
public:
    static SigningKey generate();
    // None unless the text is the Base64 of 32 bytes.
    static std::optional<SigningKey> fromSeedText(std::string_view base64Seed);

    std::string seedText() const;                      // Base64 of the seed
    std::string publicKey() const;                     // the raw 32 bytes
    std::string publicKeyText() const;                 // Base64 of the public key (44 characters)
    std::string sign(std::string_view message) const;  // the raw 64-byte signature

    SigningKey(const SigningKey&) = default;
    SigningKey& operator=(const SigningKey&) = default;
    ~SigningKey();  // wipes the private key from memory

private:
    SigningKey() = default;
    std::array<unsigned char, 32> seed_{};
    std::array<unsigned char, 32> public_{};
    std::array<unsigned char, 64> secret_{};
};

// Whether `signature` (raw 64 bytes) is a valid Ed25519 signature of `message` for the raw
// 32-byte public key. False for keys or signatures of the wrong length.
bool verify(std::string_view signature, std::string_view message, std::string_view publicKey);

}  // namespace Crypto
