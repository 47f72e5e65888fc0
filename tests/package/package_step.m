function package_step(step, work, varargin)
  % One step of the package test, each in a fresh Octave session whose
  % packages live under the scratch directory work only:
  %   package_step("install", work, tarball)
  %   package_step("reference", work, module_dir)  results of the CMake build
  %   package_step("use", work, source_dir)         load, call, help, tests,
  %                                                 results bit for bit, the
  %                                                 golden table
  %   package_step("uninstall", work)
  % The compiled module gets a prefix of its own, as in an installation for
  % every user, where the two lie apart.
  pkg("prefix", fullfile(work, "packages"), fullfile(work, "arch_packages"));
  pkg("local_list", fullfile(work, "octave_packages"));
  switch step
    case "install"
      pkg("install", "-local", varargin{1});
      [desc] = pkg("describe", "qarsim");
      assert(strcmp(desc{1}.name, "qarsim"), "pkg does not list qarsim");
      printf("installed qarsim %s\n", pkg_version());
    case "reference"
      addpath(varargin{1});
      results = reference_calls();
      save("-binary", fullfile(work, "reference.bin"), "results");
      printf("reference: %d calls of %s\n", numel(results), which("qarsim"));
    case "use"
      use_package(work, varargin{1});
    case "uninstall"
      [dir, archdir] = package_dir();
      pkg("uninstall", "-local", "qarsim");
      installed = pkg("list");
      assert(! any(cellfun(@(p) strcmp(p.name, "qarsim"), installed)), "qarsim still listed");
      assert(! exist(dir, "dir"), ["package directory left behind: " dir]);
      assert(! exist(archdir, "dir"), ["module directory left behind: " archdir]);
      printf("uninstalled, %s and %s removed\n", dir, archdir);
    otherwise
      error("unknown step %s", step);
  end
end

function version = pkg_version()
  installed = pkg("list", "qarsim");
  version = installed{1}.version;
end

function [dir, archdir] = package_dir()
  installed = pkg("list", "qarsim");
  dir = installed{1}.dir;
  archdir = installed{1}.archprefix;
end

function use_package(work, source_dir)
  assert(! exist("qarsim"), "qarsim reachable before pkg load");
  pkg("load", "qarsim");

  % The module is the package's own, built for this Octave, with its help
  % file beside it.
  [dir, archdir] = package_dir();
  module = which("qarsim");
  assert(strncmp(module, archdir, numel(archdir)), ["qarsim is not the package's: " module]);
  assert(exist("qarsim") == 3, "qarsim is not a compiled module");
  [folder, ~] = fileparts(module);
  assert(exist(fullfile(folder, "qarsim.m"), "file") == 2, "no help file beside the module");

  % Called with no argument: the usage text.
  text = evalc("qarsim");
  assert(numel(strfind(text, "\n")) == 25, "usage text is not 25 lines");

  % Every function the index lists is installed, has help and tests that
  % pass; every m-file of the package is in the index.
  functions = index_functions(fullfile(dir, "packinfo", "INDEX"));
  assert(any(strcmp(functions, "qarsim")), "INDEX lacks qarsim");
  mfiles = dir_names(fullfile(dir, "*.m"));
  for k = 1:numel(mfiles)
    assert(any(strcmp(functions, mfiles{k})), ["INDEX lacks " mfiles{k}]);
  end
  for k = 1:numel(functions)
    name = functions{k};
    assert(exist(name) != 0, ["not installed: " name]);
    helptext = evalc(["help " name]);
    assert(! isempty(strfind(helptext, name)), ["no help for " name]);
    [passed, total] = test(name, "quiet", stdout);
    printf("test %s: %d of %d passed\n", name, passed, total);
    assert(total > 0, ["no tests in " name]);
    assert(passed == total, ["failing tests in " name]);
  end

  % The installed module gives the CMake-built module's results, bit for
  % bit, and the same console text.
  reference = load(fullfile(work, "reference.bin"));
  results = reference_calls();
  assert(numel(results) == numel(reference.results), "number of calls");
  for k = 1:numel(results)
    for r = 1:3
      assert(same_bits(results{k}{r}, reference.results{k}{r}), ...
             sprintf("call %d: result %d differs from the CMake build's", k, r));
    end
    assert(strcmp(results{k}{4}, reference.results{k}{4}), ...
           sprintf("call %d: console text differs from the CMake build's", k));
  end
  printf("%d calls bit-identical to the CMake build\n", numel(results));

  % The committed golden table of whole calls, through the installed module.
  if isempty(getenv("QARSIM_GOLDEN_TABLE"))
    setenv("QARSIM_GOLDEN_TABLE", fullfile(source_dir, "tests", "golden", "golden_calls.txt"));
  end
  addpath(fullfile(source_dir, "tests", "octave"));
  assert(strcmp(which("qarsim"), module), "tests/octave shadows the module");
  test_golden_calls();
end

function same = same_bits(a, b)
  same = isequal(size(a), size(b)) && strcmp(class(a), class(b)) ...
         && iscomplex(a) == iscomplex(b) ...
         && isequal(typecast(real(a(:)), "uint64"), typecast(real(b(:)), "uint64")) ...
         && isequal(typecast(imag(a(:)), "uint64"), typecast(imag(b(:)), "uint64"));
end

function names = index_functions(file)
  % The function names of an INDEX file: the lines after the first that
  % start with a blank.
  lines = strsplit(fileread(file), "\n");
  names = {};
  for k = 2:numel(lines)
    if ! isempty(lines{k}) && any(lines{k}(1) == " \t")
      names = [names, strsplit(strtrim(lines{k}))];
    end
  end
end

function names = dir_names(pattern)
  entries = dir(pattern);
  names = cell(1, numel(entries));
  for k = 1:numel(entries)
    [~, names{k}] = fileparts(entries(k).name);
  end
end
