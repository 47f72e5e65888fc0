function test_dump_switch()
  % QARSIM_DUMP=0 leaves out the four working matrices of the Max-Log-MAP
  % detector and nothing else: results bit for bit, every other line. Any
  % other value, or none, prints them. The variable is read on every call.
  had = getenv("QARSIM_DUMP");
  restore = onCleanup(@() restore_variable(had));

  rand("seed", 3); randn("seed", 3);
  ndata = 80;
  bits = double(rand(1, ndata) > 0.5);
  h = complex([1 0.45 -0.2 0.1], [0.1 -0.3 0.15 0.05]);
  y = filter(h, 1, 2 * bits - 1) + 0.2 * complex(randn(1, ndata), randn(1, ndata));
  snapshots = [h.' (h.' * 0.8 + 0.05i) (h.' .* [1.1; -0.5; 0.3; 1])];
  % name, h, init, out, flags, hpoints
  calls = { "time invariant",      h,         [],     [],     [-1 2],           [];
            "tails, trace 2",      h,         [1 0],  [0 0],  [-1 2 1 0 2],     [];
            "interpolated, trace 1", snapshots, [],   [1],    [0 2 0.5 0 1],    [0 40 79];
            "extrapolated",        snapshots, [1],    [],     [-1 2 1 1 0],     [10 40 70];
            "one sample",          h,         [],     [],     [0 2],            [];
            "hard decisions",      h,         [1 0],  [0],    [-1 0 1 0 2],     [];
            "soft-output Viterbi", h,         [1 0],  [0],    [-1 1 1 0 2],     [] };
  for k = 1:rows(calls)
    [name, hk, init, out, flags, hp] = calls{k, :};
    yk = y;
    if strcmp(name, "one sample")
      yk = y(1);
    end
    args = {yk, hk, init, out, flags, hp};
    states = 2 ^ (rows(hk(:, 1)) - 1);
    if isrow(hk)
      states = 2 ^ (numel(hk) - 1);
    end
    unsetenv("QARSIM_DUMP");
    [p_on, s_on, c_on, text_on] = decode_quietly(3, args{:});
    setenv("QARSIM_DUMP", "0");
    [p_off, s_off, c_off, text_off] = decode_quietly(3, args{:});
    setenv("QARSIM_DUMP", "1");
    [p_one, s_one, c_one, text_one] = decode_quietly(3, args{:});
    setenv("QARSIM_DUMP", "");
    [~, ~, ~, text_empty] = decode_quietly(3, args{:});

    assert(same_bits(p_on, p_off) && same_bits(s_on, s_off) && same_bits(c_on, c_off), ...
           [name ": results with the dump off"]);
    assert(same_bits(p_on, p_one) && same_bits(s_on, s_one) && same_bits(c_on, c_one), ...
           [name ": results with QARSIM_DUMP=1"]);
    check_equal_text(text_one, text_on, [name ": text with QARSIM_DUMP=1"]);
    check_equal_text(text_empty, text_on, [name ": text with QARSIM_DUMP empty"]);

    % The dump: a " Row r" line and a line of "%e " fields, S rows per
    % matrix, four matrices.
    [headers, stripped] = dump_parts(text_on);
    if flags(2) == 2
      assert(headers == 4 * states, sprintf("%s: %d row headers", name, headers));
      check_equal_text(text_off, stripped, [name ": text with the dump off"]);
      if numel(flags) < 5 || flags(5) == 0
        check_equal_text(text_off, "", [name ": nothing printed without the dump"]);
      end
    else
      assert(headers == 0, [name ": no dump from this detector"]);
      check_equal_text(text_off, text_on, [name ": QARSIM_DUMP=0 changes nothing here"]);
    end
  end

  % Switched between calls of one session, each call follows the variable.
  setenv("QARSIM_DUMP", "0");
  [~, ~, ~, quiet] = decode_quietly(1, y, h, [], [], [0 2]);
  unsetenv("QARSIM_DUMP");
  [~, ~, ~, loud] = decode_quietly(1, y, h, [], [], [0 2]);
  assert(isempty(quiet) && numel(strfind(loud, " Row ")) == 4 * 8, "switched between calls");
end

function [headers, stripped] = dump_parts(text)
  lines = strsplit(text, "\n", "CollapseDelimiters", false);
  keep = true(size(lines));
  headers = 0;
  k = 1;
  while k <= numel(lines)
    if strncmp(lines{k}, " Row ", 5)
      headers++;
      keep(k:min(k + 1, numel(lines))) = false;
      k += 2;
    else
      k++;
    end
  end
  stripped = strjoin(lines(keep), "\n");
end

function same = same_bits(a, b)
  same = isequal(size(a), size(b)) && isequal(iscomplex(a), iscomplex(b)) && ...
         isequal(typecast(real(a(:)), "uint64"), typecast(real(b(:)), "uint64")) && ...
         isequal(typecast(imag(a(:)), "uint64"), typecast(imag(b(:)), "uint64"));
end

function restore_variable(had)
  if isempty(had)
    unsetenv("QARSIM_DUMP");
  else
    setenv("QARSIM_DUMP", had);
  end
end
