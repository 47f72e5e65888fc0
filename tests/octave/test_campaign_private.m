function test_campaign_private()
  % The test blocks of the campaign's private helpers (inst/private/*.m):
  % Octave's test reaches a private function only from its own folder, so
  % they run with that folder as the current one, the module on the path.
  here = fileparts(mfilename('fullpath'));
  folder = fullfile(here, '..', '..', 'inst', 'private');
  addpath(fullfile(here, '..', '..', 'inst'));
  back = pwd();
  restore = onCleanup(@() cd(back));
  cd(folder);
  files = dir('*.m');
  ran = 0;
  failed = {};
  for k = 1:numel(files)
    name = files(k).name(1:end - 2);
    if isempty(strfind(fileread(files(k).name), '%!'))
      continue;
    end
    [passed, total] = test(name, 'normal', stdout);
    printf('%s: %d of %d tests passed\n', name, passed, total);
    if total == 0 || passed < total
      failed{end + 1} = name; %#ok<AGROW>
    end
    ran = ran + 1;
  end
  if ran == 0
    error('no private helper has tests');
  end
  if ~isempty(failed)
    error('tests failed in: %s', strjoin(failed, ', '));
  end
end
