#pragma once
// Choosing the candidates that become objects: a rank and a size-and-shape class per
// candidate, the best of each class, a varied pick by k-means over colour, elongation
// and size, and a pick spread over the classes.
#include <vector>

#include "engines/oldpaintings/MCExtractPainting.h"

namespace U_MCExtract {

double CandRank(const TCand& c);
// 0..2 small, medium, large compact; 3..5 the same elongated.
int CandClass(const TCand& c);
// Sorts src by rank (highest first) and appends to dst at most limit of each class.
void AddBest(std::vector<TCand>& src, std::vector<TCand>& dst, int limit);
std::vector<TCand> PickDiverse(const std::vector<TCand>& list, int quota);
std::vector<TCand> PickClasses(const std::vector<TCand>& list, int quota);

}  // namespace U_MCExtract
