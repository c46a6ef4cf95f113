#pragma once
// Text transforms shared by the server, held by the component model, whose plug-ins unescape
// event values and write colours with them.

#include "hosting/TextCoding.h"

namespace kivra::pagegen {

using kivra::hosting::kyEscape;
using kivra::hosting::kyUnescape;
using kivra::hosting::kyUnescapeBraces;
using kivra::hosting::kyUrlEncode;
using kivra::hosting::kyUrlDecode;
using kivra::hosting::kyUrlEncodeKeepPlus;
using kivra::hosting::kyUrlDecodeKeepPlus;
using kivra::hosting::kyColor;
using kivra::hosting::appendHtmlText;
using kivra::hosting::trimBlanks;
using kivra::hosting::asciiLower;
using kivra::hosting::asciiEqualNoCase;
using kivra::hosting::asciiLowerChar;
using kivra::hosting::kyIIF;

}  // namespace kivra::pagegen
