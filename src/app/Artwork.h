#pragma once
// The shell's own vector artwork, linked into the program (resources/art).
#include <QByteArray>
#include <QImage>

enum class TArtwork { Splash, Logo, Edition, Swirl, Close };

QByteArray ArtworkSvg(TArtwork art);
// The artwork drawn into a transparent picture of w by h pixels.
QImage RenderArtwork(TArtwork art, int w, int h);
