function test_ber_save_resume()
  % Long campaigns lose nothing: the save file is written after every
  % chunk, atomically; a campaign killed mid-way continues with 'resume',
  % true to the counts of an uninterrupted run; a save file that cannot be
  % written is refused before the first block; tasks sharing one save
  % file are refused.
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() remove_folder(folder));
  h = complex([0.75 0.45 -0.30 0.2 0.1], [0.20 -0.35 0.25 0 0.1]);

  % Unwritable save files: a missing folder, a read-only one (which root
  % may write all the same: left out then). Nothing is printed before the
  % refusal (no header, no block).
  mkdir(fullfile(folder, 'locked'));
  system(sprintf('chmod a-w %s', fullfile(folder, 'locked')));
  targets = {fullfile(folder, 'missing', 'r.mat')};
  if getuid() ~= 0
    targets{end + 1} = fullfile(folder, 'locked', 'r.mat');
  end
  for target = targets
    text = '';
    id = '';
    try
      text = evalc('qarsim_ber(h, [2 4], ''max_bits'', 1e12, ''min_errors'', Inf, ''save'', target{1});');
    catch failure
      id = failure.identifier;
    end
    assert(id, 'qarsim:ber:save');
    assert(isempty(text));
  end
  system(sprintf('chmod u+w %s', fullfile(folder, 'locked')));

  % A run killed after its first saves, then resumed: the counts of an
  % uninterrupted run, count for count; the finished points were in the
  % file already.
  args = {h, [3 5 7], 'detector', [0 2], 'max_bits', 2e7, 'min_errors', Inf, 'workers', 2, ...
          'calibration', true};
  file = fullfile(folder, 'resume.mat');
  here = fileparts(which('qarsim_ber'));
  core = fileparts(which('qarsim_ber_core'));
  script = fullfile(folder, 'run_campaign.m');
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n', core, here);
  fprintf(fid, 'h = complex([0.75 0.45 -0.30 0.2 0.1], [0.20 -0.35 0.25 0 0.1]);\n');
  fprintf(fid, 'qarsim_ber(h, [3 5 7], ''detector'', [0 2], ''max_bits'', 2e7, ''min_errors'', Inf, ');
  fprintf(fid, '''workers'', 2, ''calibration'', true, ''save'', ''%s'', ''progress'', false);\n', file);
  fclose(fid);
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  [~, pid] = system(sprintf('%s --norc -q %s > /dev/null 2>&1 & echo $!', octave, script));
  pid = str2double(pid);
  killedAt = [];
  for wait = 1:600
    pause(0.05);
    if exist(file, 'file')
      try
        s = load(file);
        if s.campaign.point >= 2 && s.campaign.point <= 3 && ~s.campaign.complete
          system(sprintf('kill -9 %d', pid));
          killedAt = s.campaign.point;
          break;
        end
      catch
      end
    end
  end
  system(sprintf('kill -9 %d > /dev/null 2>&1', pid));
  assert(~isempty(killedAt), 'the campaign was not caught mid-way');
  pause(0.2);
  s = load(file);
  assert(~s.campaign.complete);
  [whole, wholeCal] = qarsim_ber(args{:}, 'progress', false);
  finished = 1:s.campaign.point - 1;
  assert(isequal(s.r.errors(finished, :), whole.errors(finished, :)));
  assert(isequal(s.r.blocks(finished, :), whole.blocks(finished, :)));
  [resumed, resumedCal] = qarsim_ber(args{:}, 'progress', false, 'save', file, 'resume', true);
  for f = {'bits', 'errors', 'blocks', 'block_errors', 'ber', 'ci'}
    assert(isequal(resumed.(f{1}), whole.(f{1})), f{1});
  end
  assert(isequal(resumedCal.count, wholeCal.count) && isequal(resumedCal.errors, wholeCal.errors));
  assert(isequal(resumedCal.predicted, wholeCal.predicted));
  s = load(file);
  assert(s.campaign.complete && isequal(s.r.errors, whole.errors));
  assert(~exist([file '.part'], 'file'));
  % Resuming a finished campaign decodes nothing more and gives it back.
  again = qarsim_ber(args{:}, 'progress', false, 'save', file, 'resume', true);
  assert(isequal(again.errors, whole.errors) && isequal(again.blocks, whole.blocks));
  % Another campaign in the file is not resumed.
  id = '';
  try
    qarsim_ber(args{:}, 'progress', false, 'save', file, 'resume', true, 'seed', 9);
  catch failure
    id = failure.identifier;
  end
  assert(id, 'qarsim:ber:resume');

  % Two tasks given one save file: the second is refused.
  shared = fullfile(folder, 'shared.mat');
  task = {h, 4, 'max_bits', 4e4, 'min_errors', Inf, 'tasks', 2, 'progress', false, 'save', shared};
  qarsim_ber(task{:}, 'task', 1);
  id = '';
  try
    qarsim_ber(task{:}, 'task', 2);
  catch failure
    id = failure.identifier;
  end
  assert(id, 'qarsim:ber:save_task');
  % The same task again overwrites its own file.
  qarsim_ber(task{:}, 'task', 1);
end

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  if exist(fullfile(folder, 'locked'), 'dir')
    system(sprintf('chmod u+w %s', fullfile(folder, 'locked')));
  end
  rmdir(folder, 's');
end
