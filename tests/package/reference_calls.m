function results = reference_calls()
  % Runs a fixed table of calls of whichever qarsim is first on the path and
  % returns, per call, {paths, soft, cir, console text}. Every detector,
  % both symbol alphabets, every channel mode, tails, trace output and the
  % Max-Log-MAP dump; the inputs come from fixed seeds, the same in every
  % session of the same Octave.
  rand("seed", 11);
  randn("seed", 12);
  ndata = 48;
  calls = {};
  for taps = [2 3 5 9]
    h = complex(randn(1, taps), randn(1, taps));
    for detector = 0:2
      for offset = [0 -1]
        calls{end + 1} = {h, [], [], [offset detector 0.7 0 0], []};
      end
    end
    calls{end + 1} = {h, [1 0 1], [0 1], [-1 1 2 0 1], []};
    calls{end + 1} = {h, [1 0], [1 1 0], [0 2 1 0 2], []};
  end
  for taps = [2 4 6]
    H = complex(randn(taps, 3), randn(taps, 3));
    for detector = 0:2
      calls{end + 1} = {H, [], [], [0 detector 1 0 1], [0 20 47]};
      calls{end + 1} = {H, [], [], [-1 detector 1 1 1], [5 24 40]};
      calls{end + 1} = {H, [], [], [-1 detector 1 1 0], []};
      calls{end + 1} = {H, [], [], [0 detector 1 0 0], [3 2 1]};
    end
    extern = complex(randn(taps, ndata), randn(taps, ndata));
    calls{end + 1} = {extern, [1], [0], [0 1 0.5 0 1], []};
  end
  H = complex(randn(10, 2), randn(10, 2));
  calls{end + 1} = {H, [], [], [0 1 1 0 0], []};
  calls{end + 1} = {H, [], [], [-1 0 1 1 0], [10 30]};

  results = cell(numel(calls), 1);
  for k = 1:numel(calls)
    [h, init, out, flags, hpoints] = calls{k}{:};
    y = complex(randn(1, ndata), randn(1, ndata));
    text = evalc("[paths, soft, cir] = qarsim(y, h, init, out, flags, hpoints);");
    results{k} = {paths, soft, cir, text};
  end
end
