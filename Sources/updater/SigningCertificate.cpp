/*
 * Issues, reads and writes certificates, chains of them, and signing identities, which pair a
 * private key with its chain. A certificate is a JSON object with two texts: the body, itself
 * JSON, and a signature over the exact bytes of that body. Every certificate, read or newly
 * issued, is built by fromObject, which derives the other members from the body. Reading checks
 * the form only; whether a signature holds is a separate question that the caller puts to
 * isSignedBy.
 */
#include "updater/SigningCertificate.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "updater/UpdateFiles.hpp"

namespace {

using Json = nlohmann::json;

CertificateError malformed(const std::string& what)
{
    return CertificateError(CertificateErrorCode::malformed, "The certificate is malformed: " + what);
}

Json parseJSON(std::string_view text)
{
    // The last argument turns off the library's exceptions; bad text gives a discarded value
    // instead, so callers see a CertificateError.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        throw malformed("not JSON.");
    return value;
}

std::string textMember(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw malformed(std::string("no text \"") + key + "\".");
    return found->get<std::string>();
}

// The length is counted in decoded bytes: a 64-byte signature is 88 characters of padded Base64, a
// 32-byte key 44. Text that does not decode gets the same error as a wrong length.
std::string base64Member(const Json& object, const char* key, std::size_t length)
{
    const auto bytes = Crypto::base64Decode(textMember(object, key));
    if (!bytes || bytes->size() != length)
        throw malformed(std::string("\"") + key + "\" has the wrong length.");
    return *bytes;
}

// Works in two layers: the outer object gives body and signature, then the body text is parsed as
// JSON of its own. publicKey and subject are required, fields and identifier may be absent, and
// members with other names are ignored.
Certificate fromObject(const Json& object)
{
    if (!object.is_object())
        throw malformed("not an object.");
    Certificate certificate;
    // Kept exactly as received, because the signature covers these bytes. Building the text again
    // from the parsed members could change order or spacing and make the signature fail.
    certificate.body = textMember(object, "body");
    certificate.signature = base64Member(object, "signature", 64);
    const Json body = parseJSON(certificate.body);
    if (!body.is_object())
        throw malformed("the body is not an object.");
    certificate.publicKey = base64Member(body, "publicKey", 32);
    const auto subject = body.find("subject");
    if (subject == body.end() || !subject->is_object())
        throw malformed("no subject.");
    for (const auto& [name, value] : subject->items()) {
        if (!value.is_string())
            throw malformed("a subject entry is not text.");
        certificate.facts.subject[name] = value.get<std::string>();
    }
    // Absent fields leave the list empty, but fields of the wrong type are an error rather than
    // being treated as absent.
    if (const auto fields = body.find("fields"); fields != body.end()) {
        if (!fields->is_array())
            throw malformed("the fields are not a list.");
        for (const auto& field : *fields) {
            if (!field.is_string())
                throw malformed("a field is not text.");
            certificate.facts.fields.push_back(field.get<std::string>());
        }
    }
    if (const auto identifier = body.find("identifier"); identifier != body.end()) {
        if (!identifier->is_string())
            throw malformed("the identifier is not text.");
        certificate.identifier = identifier->get<std::string>();
    }
    return certificate;
}

Json toObject(const Certificate& certificate)
{
    // Only body and signature are written, since everything else is found again in the body. The
    // signature is raw bytes and needs Base64 to fit into JSON text.
    return Json{{"body", certificate.body}, {"signature", Crypto::base64Encode(certificate.signature)}};
}

}  // namespace

// Builds the body, signs it with the issuer's key and returns the certificate as a reader would
// see it. For a self-signed certificate the issuer's key is the one whose public half is in the
// request.
Certificate Certificate::issue(const CertificateRequest& request, const Crypto::SigningKey& issuer)
{
    Json body = Json::object();
    body["subject"] = request.subject;
    body["publicKey"] = Crypto::base64Encode(request.publicKey);
    body["fields"] = request.fields;
    if (request.identifier)
        body["identifier"] = *request.identifier;
    // Dumped once, and this one string is both signed and stored; a second dump must not take its
    // place in either role.
    const std::string bodyText = body.dump();
    Json certificate = {{"body", bodyText}, {"signature", Crypto::base64Encode(issuer.sign(bodyText))}};
    // Going through fromObject applies the reader's checks to new certificates as well: a request
    // with a 31-byte public key throws here instead of producing something unreadable.
    return fromObject(certificate);
}

Certificate Certificate::fromJSON(std::string_view json)
{
    return fromObject(parseJSON(json));
}

std::string Certificate::toJSON() const
{
    return toObject(*this).dump();
}

bool Certificate::isSignedBy(std::string_view issuerPublicKey) const
{
    // Tests this one signature against the given key. Subject, fields and identifier play no part,
    // so what the issuer was entitled to sign is for the caller to judge.
    return Crypto::verify(signature, body, issuerPublicKey);
}

std::string chainToJSON(const std::vector<Certificate>& chain)
{
    Json array = Json::array();
    for (const auto& certificate : chain)
        array.push_back(toObject(certificate));
    // The indentation affects only the outer JSON; each body is a string value inside it and keeps
    // its signed bytes.
    return array.dump(1);
}

std::vector<Certificate> chainFromJSON(std::string_view json)
{
    const Json array = parseJSON(json);
    if (!array.is_array())
        throw malformed("the chain is not a list.");
    std::vector<Certificate> chain;
    // The order of the list is kept. One malformed certificate fails the whole chain, while an
    // empty list gives an empty chain; links between neighbours are not checked here.
    for (const auto& object : array)
        chain.push_back(fromObject(object));
    return chain;
}

// Expects an object with the key's seed as text and the chain as a JSON array. A file that cannot
// be opened is reported as unreadable, wrong content as malformed.
SigningIdentity SigningIdentity::read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw CertificateError(CertificateErrorCode::unreadable,
                               "Could not read the signing identity " + file.string() + ".");
    std::ostringstream text;
    text << in.rdbuf();
    const Json object = parseJSON(text.str());
    if (!object.is_object())
        throw malformed("the identity is not an object.");
    auto key = Crypto::SigningKey::fromSeedText(textMember(object, "key"));
    if (!key)
        throw malformed("the identity's key is not a 32-byte seed.");
    const auto chain = object.find("chain");
    if (chain == object.end())
        throw malformed("the identity has no chain.");
    // The array is turned back into text so that chainFromJSON can do the checking; the bodies are
    // strings and come through this unchanged.
    return SigningIdentity{*key, chainFromJSON(chain->dump())};
}

void SigningIdentity::write(const std::filesystem::path& file) const
{
    // The chain is parsed again so that it is stored as an array. Stored as a string it would be
    // refused by read, which expects a list. The output contains the private seed, so the file has
    // to be kept secret.
    Json object = {{"key", key.seedText()}, {"chain", parseJSON(chainToJSON(chain))}};
    UpdateFiles::writePrivateAtomically(file, object.dump(1) + "\n");
}

// Builds a three-step chain in which each key signs the next certificate: anchor signs itself and
// the intermediate, and the intermediate signs the leaf. With team "ABC" the leaf gets CN
// "Developer ID Application: ABC" and OU "ABC"; it alone carries the identifier.
SigningIdentity SigningIdentity::developerID(const Crypto::SigningKey& anchor, const Crypto::SigningKey& intermediate,
                                             const Crypto::SigningKey& leaf, const std::string& identifier,
                                             const std::string& team)
{
    const Certificate root =
        Certificate::issue({{{"CN", "Quillomet Root Authority"}}, anchor.publicKey(), {}, {}}, anchor);
    const Certificate middle = Certificate::issue({{{"CN", "Quillomet Developer ID Certification Authority"}},
                                                   intermediate.publicKey(),
                                                   {std::string(developerIDIntermediateField)},
                                                   {}},
                                                  anchor);
    const Certificate application = Certificate::issue({{{"CN", "Developer ID Application: " + team}, {"OU", team}},
                                                        leaf.publicKey(),
                                                        {std::string(developerIDApplicationField)},
                                                        identifier},
                                                       intermediate);
    // The leaf comes first and the root last, so each certificate is signed by the key of the one
    // after it. Only the leaf's private key goes into the identity; the other two serve for
    // signing here and are not kept.
    return SigningIdentity{leaf, {application, middle, root}};
}
