#include "codec/CBase64.h"

namespace gembroke {

// TODO(issue 2)
void CBase64::encodeText(const char*) {}
void CBase64::encodeBytes(const std::uint8_t*, std::uint32_t) {}
void CBase64::decodeText(const char*) {}
void CBase64::decodeBytes(const char*, std::uint32_t) {}
const std::uint8_t* CBase64::plainData() { static const std::uint8_t empty[1] = {}; return empty; }
const char* CBase64::encodedText() { return ""; }
void CBase64::reserveEncoded(std::uint32_t) {}
void CBase64::reservePlain(std::uint32_t) {}
void CBase64::loadEncoded(const char*, std::uint32_t) {}
void CBase64::loadPlain(const std::uint8_t*, std::uint32_t) {}
void CBase64::encodeGroup(const Base64Group&, char*) {}
void CBase64::decodeGroup(const Base64Group&, std::uint8_t*) {}
void CBase64::splitGroup(std::uint8_t*, const Base64Group&) {}
void CBase64::joinGroup(std::uint8_t*, const Base64Group&) {}
bool CBase64::isSkippedChar(std::uint8_t) { return false; }

}  // namespace gembroke
