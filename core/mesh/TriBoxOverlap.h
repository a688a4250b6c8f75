#ifndef KUBRIX_TRIBOXOVERLAP_H
#define KUBRIX_TRIBOXOVERLAP_H

// Separating-axis test of a triangle against an axis-aligned box, in single
// precision. Touching counts as overlap, so a triangle lying on the face
// between two cells overlaps both. Non-finite input never overlaps.
bool TriBoxOverlap(const float BoxCenter[3], const float BoxHalfSize[3], const float TriVerts[3][3]);

#endif
