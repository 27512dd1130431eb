// The publisher's test key (also in publisher-test-key.pem) and signatures, made with the openssl
// command line, of the texts "TavrelClient101.exe\n120000\n<hash>\n" and
// "TavrelClient1203.exe\n120000\n<hash>\n" for a setup program of 120000 bytes "z".
#pragma once

#include <string>

namespace lumora::app {

inline const char kPublisherKey[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEWIZMvBfzTXJ5PeM47YyltjF0h9JvweY4I3KsTBWrrbDqA56UlbDGac"
    "E6wrEMrG/C/lhhCUFHM9qHAIwi+h2C8w==";
inline const std::string kSetupHash =
    "c41422cc2614ad4a45a1f78ef9c6cf7adf687bca529330c738ef8a206e83d105";
inline const std::string kSign101 =
    "DpXTGWsnX9OR+pYbFu1W31QZMZsEYDZy9fUdrr1/hHy8TXqAlmrri1z47Jyj/cgaRdo2T9i+gBPJ+OQ5KHwTkw==";
inline const std::string kSign1203 =
    "4Ti8+hq9Vma+y9VTsGPaZp2nI+AfRRYhWj+ywK0BGJy1lhRhV02DgkZppyN8eXrAdqLm3GlmGHys9uFjelYwpg==";

}  // namespace lumora::app
