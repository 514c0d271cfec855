// A frame that clears the screen: a GIF of one transparent colour, the size
// of the screen, whose pixels are all that colour.
#pragma once

#include <vector>

std::vector<unsigned char> clear_frame_gif(int width, int height);
