// The commit of an accepted stroke to the canvas and the hand-over of its relief.
#include "engines/classicpainters/Painter.h"

namespace cpaint {

void TPainter::CommitRows(int x0, int y0, int ya, int yb) {
  float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  float* cov = Cov->data();
  float* hgt = Hgt->data();
  const float* sc[3] = {SR.data(), SG.data(), SB.data()};
  for (int r = ya; r <= yb; ++r) {
    const size_t row = size_t(r) * BW;
    const size_t prow = size_t(y0 + r) * W;
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - x0);
      const float a = SA[bi];
      if (!(a > 0)) continue;
      const size_t p = prow + size_t(x);
      for (int c = 0; c < 3; ++c) CanvasStore(cv[c] + p, cv[c][p] + (sc[c][bi] - cv[c][p]) * a);
      CanvasStore(cov + p, cov[p] + (1 - cov[p]) * a);
      hgt[p] += (SHt[bi] + 0.3f * STmp[bi] - hgt[p]) * a;
    }
  }
}

void TPainter::TeamCommit(TPainter& s) {
  ParFor(s.BH, [&](int ya, int yb) { s.CommitRows(s.BX0, s.BY0, ya, yb); });
}

void TPainter::KeepStroke(TPainter& s) {
  if (&s == this && s.SPixels >= 20000 && Team != nullptr)
    TeamCommit(s);
  else
    s.CommitRows(s.BX0, s.BY0, 0, s.BH - 1);
  std::unique_ptr<TReliefJob> job = TakeReliefJob();
  job->X0 = s.BX0;
  job->Y0 = s.BY0;
  job->BW = s.BW;
  job->BH = s.BH;
  job->K = s.SJobK;
  job->GvM = s.SGvM;
  job->Keep = s.SKeep;
  job->RowL.assign(s.RowL.begin(), s.RowL.begin() + s.BH);
  job->RowR.assign(s.RowR.begin(), s.RowR.begin() + s.BH);
  // The job takes the stroke's buffers; the stroke gets the job's old ones back.
  job->SA.swap(s.SA);
  job->SCv.swap(s.SCv);
  job->STmp.swap(s.STmp);
  job->SGr.swap(s.SGr);
  job->SHt.swap(s.SHt);
  job->SAh.swap(s.SAh);
  SubmitRelief(std::move(job));
}

}  // namespace cpaint
