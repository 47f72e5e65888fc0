function out = ber_run_blocks(job)
  % Simulates and decodes the blocks first .. last of one point of a
  % campaign with every detector listed, and counts per block. Nothing here
  % depends on which process runs it or on what ran before: each block's
  % bits and noise come from its own key.
  %   job: struct with
  %     .cfg:       the campaign's constants (built by qarsim_ber: seed,
  %                 block, taps, cir, h, hpoints, init, out, ninit, nout,
  %                 alphabet, flags, detectors, quiet, calibration edges)
  %     .point:     the point's position in the campaign (from 1)
  %     .sigma:     noise standard deviation per real dimension at this point
  %     .n0:        noise variance per complex sample at this point
  %     .first, .last: block indices (from 0), last >= first
  %     .active:    1 x detectors logical, which detectors to decode
  %   out: struct with, for the n = last - first + 1 blocks in order and
  %     the detectors of cfg.detectors (columns):
  %     .errors:    n x detectors bit errors per block (NaN where inactive)
  %     .seconds:   n x detectors seconds spent in the module per block
  %     .cal:       n x detectors x bins x 3 calibration sums per block
  %                 (count, errors, predicted errors), empty without bins
  cfg = job.cfg;
  % The module's matrix dump off here too: parcellfun's worker processes
  % outlive a call and keep the environment they started with, so they set
  % it themselves, and give their own setting back after the job.
  restore = ber_dump_off(); %#ok<NASGU>
  n = job.last - job.first + 1;
  nd = numel(cfg.detectors);
  out.errors = nan(n, nd);
  out.seconds = zeros(n, nd);
  nbins = numel(cfg.edges) - 1;
  if nbins > 0
    out.cal = zeros(n, nd, nbins, 3);
  else
    out.cal = [];
  end
  counted = (cfg.ninit + 1):(cfg.block - cfg.nout);
  lim = qarsim_limits(cfg.taps);
  for i = 1:n
    [bits, y] = ber_block_signal(cfg, job.point, job.first + i - 1, job.sigma);
    for d = find(job.active)
      kind = cfg.detectors(d);
      flags = cfg.flags;
      flags(2) = kind;
      t0 = tic;
      if cfg.quiet(kind + 1)
        text = evalc('[paths, soft] = qarsim(y, cfg.h, cfg.init, cfg.out, flags, cfg.hpoints);'); %#ok<NASGU>
      else
        [paths, soft] = qarsim(y, cfg.h, cfg.init, cfg.out, flags, cfg.hpoints);
      end
      out.seconds(i, d) = toc(t0);
      wrong = (paths(counted) > 0) ~= (bits(counted) > 0);
      out.errors(i, d) = sum(wrong);
      if nbins > 0 && kind > 0
        % The last soft values carry no reliability (qarsim_limits): the
        % soft-output Viterbi detector sets its tail to 1.0, where no
        % competitor path can differ; Max-Log-MAP leaves the last one at 0.0.
        keep = counted;
        if kind == 1
          keep = keep(keep <= cfg.block - lim.sova_tail);
          scale = cfg.flags(3);
        else
          keep = keep(keep <= cfg.block - lim.map_tail);
          scale = 1;
        end
        magnitude = soft(keep) * scale / job.n0;
        miss = (paths(keep) > 0) ~= (bits(keep) > 0);
        predicted = 1 ./ (1 + exp(magnitude));
        for b = 1:nbins
          in = magnitude >= cfg.edges(b) & magnitude < cfg.edges(b + 1);
          out.cal(i, d, b, :) = [sum(in), sum(miss(in)), sum(predicted(in))];
        end
      end
    end
  end
end
