function run_function_tests(name)
  % Runs the test blocks of the m-file function name from inst/ with the
  % module on the path, and fails unless every one of them passes.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'inst'));
  [passed, total] = test(name, 'normal', stdout);
  if total == 0 || passed < total
    error('%s: %d of %d tests passed', name, passed, total);
  end
  printf('%s: %d of %d tests passed\n', name, passed, total);
end
