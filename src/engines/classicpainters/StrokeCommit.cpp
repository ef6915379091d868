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
    const ptrdiff_t off = SOff[size_t(r)];
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - x0);
      const float a = SA[bi];
      if (!(a > 0)) continue;
      const size_t p = prow + size_t(x), si = size_t(off + x);
      for (int c = 0; c < 3; ++c) CanvasStore(cv[c] + p, cv[c][p] + (sc[c][si] - cv[c][p]) * a);
      CanvasStore(cov + p, cov[p] + (1 - cov[p]) * a);
      hgt[p] += (SHt[bi] + 0.3f * STmp[bi] - hgt[p]) * a;
    }
  }
}

void TPainter::TeamCommit(TPainter& s) {
  ParFor(s.BH, [&](int ya, int yb) { s.CommitRows(s.BX0, s.BY0, ya, yb); });
}

void TPainter::CommitCanvas(TPainter& s) {
  if (&s == this && s.SPixels >= 20000 && Team != nullptr)
    TeamCommit(s);
  else
    s.CommitRows(s.BX0, s.BY0, 0, s.BH - 1);
}

void TPainter::FillReliefJob(TPainter& s, TReliefJob& job, bool copy) {
  job.Shaped = false;
  job.X0 = s.BX0;
  job.Y0 = s.BY0;
  job.BW = s.BW;
  job.BH = s.BH;
  job.K = s.SJobK;
  job.GvM = s.SGvM;
  job.Keep = s.SKeep;
  job.RowL.assign(s.RowL.begin(), s.RowL.begin() + s.BH);
  job.RowR.assign(s.RowR.begin(), s.RowR.begin() + s.BH);
  // The job's relief alpha is its own: the stroke never writes one.
  std::vector<float>* from[5] = {&s.SA, &s.SCv, &s.STmp, &s.SGr, &s.SHt};
  std::vector<float>* to[5] = {&job.SA, &job.SCv, &job.STmp, &job.SGr, &job.SHt};
  const size_t nb = size_t(s.BW) * size_t(s.BH);
  for (int i = 0; i < 5; ++i) {
    if (copy)
      to[i]->assign(from[i]->begin(), from[i]->begin() + ptrdiff_t(nb));
    else
      to[i]->swap(*from[i]);  // the stroke gets the job's old buffers back
  }
}

void TPainter::ShapeAhead(TPainter& s, std::unique_ptr<TReliefJob>& job) {
  if (!job) job = std::make_unique<TReliefJob>();
  FillReliefJob(s, *job, true);
  ShapeRelief(*job);
  job->Shaped = true;
}

void TPainter::KeepShaped(TPainter& s, std::unique_ptr<TReliefJob>& job) {
  CommitCanvas(s);
  if (!RThreads.empty() && RPending.load(std::memory_order_acquire) != 0) {
    SubmitRelief(std::move(job));
    return;
  }
  // Nothing is on its way through the relief threads: the addition is in order here,
  // without waking them.
  AddRelief(*job);
}

void TPainter::KeepStroke(TPainter& s) {
  CommitCanvas(s);
  std::unique_ptr<TReliefJob> job = TakeReliefJob();
  FillReliefJob(s, *job, false);
  SubmitRelief(std::move(job));
}

}  // namespace cpaint
