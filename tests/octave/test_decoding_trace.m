function test_decoding_trace()
  % The trace of one small call at every level, line for line: each line
  % with the lowest level that prints it (-1: printed at level 1 only).
  banner = { 1, " Viterbi Decoder V3.0\n";
             1, " qarsim: binary trellis detector with soft output, a MEX module\n";
             1, " released under the BSD 3-Clause License\n" };
  run = { 2, "komplexdatenpruefung\n";
          2, "daten\n";
          1, "ndata=4\n";
          2, "zeilen=1  spalten=4\n";
          2, "kanal\n";
          1, " nkanal 2\n";
          2, "hzeilen=2  hspalten=2\n";
          2, "mh: zeilen=2  spalten=2\n";
          2, "output pfade\n";
          2, "vdecode: zeilen=4  \n";
          2, "output softwerte\n";
          3, "sova_output: zeilen=4  \n";
          2, "output interpolierte CIR\n";
          3, "hint: zeilen=2  hspalten=4\n";
          2, "initdaten\n";
          1, " ninit  1\n";
          1, " nout   1\n";
          2, "offset \n";
          1, " BPSK \n";
          2, "platzierung fuer kanalmatrix\n";
          2, "hpoints:   3    17  \n";
          2, "\n";
          2, "interpolation strategy\n";
          1, " Time Invariant\n";
          2, "uebergangswahrscheinlichkeiten berechnen\n";
          2, "start der viterbialgorithmen\n";
          1, " with Tailbits \n";
          2, "output zurueckgeben\n";
          2, "sova_output\n";
          2, "int CIR\n";
          2, "free pointers\n";
          2, "end.\n\n" };
  lines = [banner; run];
  y = complex([1.1 0.4 -0.2 0.9], [0.1 -0.1 0.2 0]);
  h = complex([1 0.5], [0.1 -0.2]);
  for level = 0:4
    expected = "";
    for k = 1:rows(lines)
      [threshold, text] = lines{k, :};
      if (threshold == -1 && level == 1) || (threshold > 0 && level >= threshold)
        expected = [expected text];
      end
    end
    [~, ~, ~, text] = decode_quietly(3, y, h, [1], [0], [-1 0 1 0 level], [3 17]);
    check_equal_text(text, expected, sprintf("trace at level %d", level));
  end

  % The lines of the soft detectors appear at level 1 only.
  for level = 1:3
    [~, ~, ~, sova] = decode_quietly(1, y, h, [], [], [0 1 1 0 level]);
    [~, ~, ~, map] = decode_quietly(1, y, h, [], [], [0 2 1 0 level]);
    assert(isempty(strfind(sova, " Hagenauer \n\n")) == (level != 1), sprintf("Hagenauer line at level %d", level));
    assert(isempty(strfind(map, " Max Log Map Type I \n\n")) == (level != 1), sprintf("Max-Log-MAP line at level %d", level));
    assert(isempty(strfind(sova, "output zurueckgeben\n")) == (level < 2), sprintf("level 2 line at level %d", level));
    assert(isempty(strfind(map, " with Tailbits \n")), "hard-decision line only for the hard-decision detector");
  end

  % Two CIR snapshots placed at 3 and 17: the time-variant lines and the
  % h-points as four-wide fields.
  y20 = complex(ones(1, 20), 0.5 * ones(1, 20));
  snapshots = complex([1 0.9; 0.5 0.4], [0.1 0.1; -0.2 -0.1]);
  [~, ~, ~, text] = decode_quietly(1, y20, snapshots, [], [], [0 0 1 0 2], [3 17]);
  expected = ["hzeilen=2  hspalten=2\n time variant\nmh: zeilen=2  spalten=2\n"];
  assert(! isempty(strfind(text, expected)), "time-variant set-up lines");
  expected = ["platzierung fuer kanalmatrix\nhpoints:   3    17  \n\ninterpolation strategy\n"];
  assert(! isempty(strfind(text, expected)), "h-points trace");
  assert(! isempty(strfind(text, " Timevariant Interpolation\n")), "mode line");
end
