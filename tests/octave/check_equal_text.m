function check_equal_text(actual, expected, what)
  % Fails with a readable report when two console texts differ.
  if ! strcmp(actual, expected)
    error("%s differs:\n--- expected (%d chars) ---\n%s\n--- actual (%d chars) ---\n%s\n", ...
          what, numel(expected), expected, numel(actual), actual);
  end
end
