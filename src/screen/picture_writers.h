// Writers of the save-a-copy formats the program writes itself, each
// appending the file's bytes to `out`. 16-bit channels are narrowed to their
// high byte. Formats that cannot keep alpha get a picture already laid over
// white by the caller. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "screen/picture.h"

// 8 bits per channel, with an alpha channel exactly when the picture has
// transparency.
Status WritePng(const RgbaPicture& picture, std::string& out);
// Every icon size from 16 up to 256 the picture reaches (16 alone for smaller
// pictures); 256 as PNG, the others as 32-bit bitmaps with an AND mask.
Status WriteIco(const RgbaPicture& picture, std::string& out);
// PNG entries of the icon container's sizes up to the picture's own.
Status WriteIcns(const RgbaPicture& picture, std::string& out);
// One layer and the merged picture, 8 bits, alpha kept.
Status WritePsd(const RgbaPicture& picture, std::string& out);
// At most 256 colours, two characters a pixel.
Status WriteXpm(const RgbaPicture& picture, std::string& out);
// RGB or RGBA, one Deflate-compressed strip.
Status WriteTiff(const RgbaPicture& picture, std::string& out);
// 24 bits per pixel, bottom-up.
Status WriteBmp(const RgbaPicture& picture, std::string& out);
// Uncompressed 24-bit true colour, top-down.
Status WriteTarga(const RgbaPicture& picture, std::string& out);
// Three 8-bit planes, run-length encoded.
Status WritePcx(const RgbaPicture& picture, std::string& out);
// Binary Netpbm by `extension`: ".pbm" black and white, ".pgm" grey, any other full colour.
Status WriteNetpbm(const RgbaPicture& picture, const std::string& extension, std::string& out);

// zlib's format (deflate with its header and checksum), as PNG and TIFF
// store pixels; replaces `packed`.
Status ZlibPack(std::string_view raw, std::string& packed);

// The two-character XPM code of palette index i (0 -> "..", 255 -> "-s").
std::string XpmCode(int index);
