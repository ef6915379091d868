#pragma once
// How a picture is enlarged.
enum class TUpscaleMethod { umSmooth = 0, umSharp = 1, umAI = 2 };
