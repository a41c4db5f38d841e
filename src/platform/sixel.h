// The preview as a sixel image, for terminals that draw them: every pixel of
// the picture, each as a square of `scale` x `scale` terminal pixels, in the
// palette's colours. No I/O here; the terminal presentation writes it.
#pragma once

#include <string>

#include "platform/picture.h"

namespace sylvaxis {

// Appends the whole picture as one sixel image (DCS q ... ST) to `out`.
// Colour register i holds palette entry i, defined only where it is used;
// every pixel is drawn, black ones included, so the image covers whatever
// was there before.
void AppendSixelPicture(const FrameBuffer& frame, const Palette& palette8, int scale,
                        std::string& out);

// A sixel colour component: an 8-bit intensity as the percentage sixel
// colours are given in.
int SixelPercent(uint8_t component8);

}  // namespace sylvaxis
