function test_storage_limit()
  % A call whose working storage exceeds the machine's physical memory is
  % refused before it allocates anything (the machine would otherwise grant
  % the memory and kill the session when it is written), and the session
  % goes on. 9 taps, 256 states, Max-Log-MAP: its branch, forward and
  % backward metrics alone take 4 * 256 * 8 bytes per sample.
  [~, system] = memory();
  physical = system.SystemMemory.Total;
  ndata = ceil(2 * physical / (4 * 256 * 8));
  if ndata * 16 > 2e9
    printf("skipped: a block large enough for this machine would itself take %g bytes\n", ndata * 16);
    return;
  end
  y = complex(ones(1, ndata), ones(1, ndata));
  h = complex(ones(1, 9), zeros(1, 9));
  clear ans;
  text = evalc("qarsim(y, h, [], [], [0 2]);");
  assert(strncmp(text, "Working storage of ", 19), text);
  assert(! isempty(regexp(text, "^Working storage of \\d+ MiB exceeds the physical memory of \\d+ MiB  Quitting\n$", "once")), text);
  assert(! exist("ans", "var"), "no result");
  clear y;
  p = qarsim(complex([1 0.2 -1 0.1], [0 0.1 0 0.1]), complex([1 0.5], [0 0.1]));
  assert(isequal(size(p), [1 4]), "the next call works");
end
