// Signs and verifies application bundles, and makes the keys and certificates to sign with.
//   codesign generate-key KEYFILE
//       writes a new private key (readable by its owner only) and prints its public key
//   codesign public-key KEYFILE
//   codesign make-identity --anchor-key KEYFILE --intermediate-key KEYFILE --leaf-key KEYFILE
//                          --identifier ID --team TEAM IDENTITYFILE
//       writes a signing identity: the leaf's key with its Developer ID chain
//   codesign sign [--identity IDENTITYFILE] [--identifier ID] BUNDLE
//       ad hoc without an identity; the identifier defaults to the bundle's own
//   codesign verify [--anchor PUBLICKEY] [--requirement TEXT | --identifier ID --team TEAM] BUNDLE
//       prints the identifier and team of a valid signature; the anchor defaults to the
//       project's trust anchor
// Private keys stay in their files; nothing here prints or stores one elsewhere.
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/shared/Text.hpp"
#include "updater/ApplicationBundle.hpp"
#include "updater/CodeSignature.hpp"
#include "updater/CodeSigner.hpp"
#include "updater/UpdateFiles.hpp"

namespace {

struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

Arguments parse(int argc, char** argv, int first)
{
    Arguments parsed;
    for (int i = first; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0 && i + 1 < argc)
            parsed.options[argument.substr(2)] = argv[++i];
        else
            parsed.positional.push_back(argument);
    }
    return parsed;
}

int usage()
{
    std::cerr
        << "Usage: codesign generate-key KEYFILE\n"
           "       codesign public-key KEYFILE\n"
           "       codesign make-identity --anchor-key KEYFILE --intermediate-key KEYFILE --leaf-key KEYFILE\n"
           "                              --identifier ID --team TEAM IDENTITYFILE\n"
           "       codesign sign [--identity IDENTITYFILE] [--identifier ID] BUNDLE\n"
           "       codesign verify [--anchor PUBLICKEY] [--requirement TEXT | --identifier ID --team TEAM] BUNDLE\n";
    return 2;
}

Crypto::SigningKey readKey(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto key = Crypto::SigningKey::fromSeedText(Text::trim(text.str()));
    if (!in || !key)
        throw std::runtime_error(file + " holds no private key.");
    return *key;
}

int verify(const Arguments& arguments)
{
    const std::string bundle = arguments.positional.front();
    const auto option = [&](const char* name) -> std::optional<std::string> {
        const auto found = arguments.options.find(name);
        return found == arguments.options.end() ? std::nullopt : std::optional(found->second);
    };
    const std::string anchor = option("anchor").value_or(std::string(CodeSignature::projectTrustAnchor));
    try {
        if (option("identifier") && option("team")) {
            CodeSignature::validateDeveloperID(bundle, *option("identifier"), *option("team"), anchor);
            std::cout << bundle << ": valid Developer ID signature\nIdentifier=" << *option("identifier")
                      << "\nTeamIdentifier=" << *option("team") << "\n";
            return 0;
        }
        const auto info = CodeSignature::validate(bundle, option("requirement"), anchor);
        std::cout << bundle << ": valid on disk\nIdentifier=" << info.identifier.value_or("")
                  << "\nTeamIdentifier=" << info.teamIdentifier.value_or("not set") << "\n";
        return 0;
    } catch (const CodeSignature::Failure& failure) {
        std::cerr << bundle << ": " << failure.message() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const Arguments arguments = parse(argc, argv, 2);
    if (arguments.positional.size() != 1)
        return usage();
    const std::string& target = arguments.positional.front();
    try {
        if (command == "generate-key") {
            const auto key = Crypto::SigningKey::generate();
            UpdateFiles::writePrivateAtomically(target, key.seedText() + "\n");
            std::cout << key.publicKeyText() << "\n";
            return 0;
        }
        if (command == "public-key") {
            std::cout << readKey(target).publicKeyText() << "\n";
            return 0;
        }
        if (command == "make-identity") {
            for (const char* name : {"anchor-key", "intermediate-key", "leaf-key", "identifier", "team"})
                if (!arguments.options.count(name))
                    return usage();
            const auto& o = arguments.options;
            SigningIdentity::developerID(readKey(o.at("anchor-key")), readKey(o.at("intermediate-key")),
                                         readKey(o.at("leaf-key")), o.at("identifier"), o.at("team"))
                .write(target);
            return 0;
        }
        if (command == "sign") {
            std::optional<SigningIdentity> identity;
            if (arguments.options.count("identity"))
                identity = SigningIdentity::read(arguments.options.at("identity"));
            const std::string identifier = arguments.options.count("identifier")
                                               ? arguments.options.at("identifier")
                                               : ApplicationBundle::readInfo(target).identifier;
            CodeSigner::sign(target, identifier, identity);
            return 0;
        }
        if (command == "verify")
            return verify(arguments);
    } catch (const std::exception& error) {
        std::cerr << "codesign: " << error.what() << "\n";
        return 1;
    }
    return usage();
}
