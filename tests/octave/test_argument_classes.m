function test_argument_classes()
  % Every argument the call reads must be a full double array: each other
  % class, and a sparse array, is refused by name with no result, and the
  % session goes on (the next valid call works). Non-finite samples or taps
  % are refused too.
  y = complex([0.9 1.2 -0.1 0.4 1.1 0.2 0.8 -0.3], [0.1 -0.2 0.05 0.3 0 0.1 -0.1 0.2]);
  h = complex([1 0.5 -0.2], [0.1 -0.2 0.05]);
  valid = {y, h, [1 0], [0 0], [0 1 1 0 0], [0 7]};
  names = {"kandata", "h", "init", "out", "flags", "hpoints"};
  [expected, ~, ~, text] = decode_quietly(3, valid{:});
  assert(isempty(text), "the valid call prints nothing");

  variants = {"single", @(v) single(v);
              "int8", @(v) int8(real(v));
              "uint16", @(v) uint16(abs(real(v)));
              "int32", @(v) int32(real(v));
              "uint64", @(v) uint64(abs(real(v)));
              "logical", @(v) real(v) != 0;
              "char", @(v) char(65 + zeros(size(v)));
              "cell", @(v) {v};
              "struct", @(v) struct("value", v);
              "function handle", @(v) @() v;
              "sparse", @(v) sparse(v)};
  for position = 1:6
    message = sprintf("Argument %d (%s) must be a full (not sparse) array of class double  Quitting\n", ...
                      position, names{position});
    for k = 1:rows(variants)
      [kind, convert] = variants{k, :};
      args = valid;
      args{position} = convert(valid{position});
      what = sprintf("%s as %s", names{position}, kind);
      clear ans;
      text = evalc("qarsim(args{:});");
      check_equal_text(text, message, what);
      assert(! exist("ans", "var"), [what ": no result"]);
      p = qarsim(valid{:});
      assert(isequal(p, expected), [what ": the next call works"]);
    end
  end

  for bad = [NaN Inf -Inf]
    for which = 1:2
      args = valid;
      v = args{which};
      v(2) = complex(real(v(2)), bad);
      args{which} = v;
      clear ans;
      text = evalc("qarsim(args{:});");
      check_equal_text(text, sprintf("%s holds a value that is not finite (NaN or Inf)  Quitting\n", names{which}), ...
                       sprintf("%s with %g", names{which}, bad));
      assert(! exist("ans", "var"), "no result for non-finite input");
    end
  end
end
