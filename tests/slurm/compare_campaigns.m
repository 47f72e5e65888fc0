function compare_campaigns(merged_file, serial_file, task_dir, tasks)
  % Checks a campaign merged from the files of its array tasks against the
  % same campaign run serially: every count and every rate derived from the
  % counts equal, entry for entry; the tasks' own counts add up to the serial
  % ones (independently of qarsim_ber_merge), and every task computed a share
  % of its own (no task ran the whole campaign, none ran nothing); with
  % reliability tables (cal) their counts equal too.
  %   merged_file  file holding the merge job's struct r (and cal)
  %   serial_file  file holding the serial run's struct r (and cal)
  %   task_dir     directory of the tasks' files task_0001.mat ...
  %   tasks        number of array tasks
  merged_all = load(merged_file);
  merged = merged_all.r;
  serial_all = load(serial_file);
  serial = serial_all.r;

  fields = {'ebn0_db', 'detector', 'bits', 'errors', 'blocks', 'block_errors', 'ber', 'bler', 'ci'};
  bad = {};
  for i = 1:numel(fields)
    f = fields{i};
    if ! isfield(merged, f) || ! isequal(merged.(f), serial.(f))
      bad{end + 1} = f;
    end
  end

  counts = {'bits', 'errors', 'blocks', 'block_errors'};
  total = struct();
  for i = 1:numel(counts)
    total.(counts{i}) = zeros(size(serial.(counts{i})));
  end
  share_ok = true;
  for k = 1:tasks
    t = load(fullfile(task_dir, sprintf('task_%04d.mat', k)));
    t = t.r;
    for i = 1:numel(counts)
      total.(counts{i}) = total.(counts{i}) + t.(counts{i});
    end
    if tasks > 1 && (any(t.blocks(:) <= 0) || any(t.blocks(:) >= serial.blocks(:)))
      printf('task %d computed %s blocks of %s\n', k, mat2str(t.blocks), mat2str(serial.blocks));
      share_ok = false;
    end
  end
  for i = 1:numel(counts)
    if ! isequal(total.(counts{i}), serial.(counts{i}))
      bad{end + 1} = ['sum of the tasks'' ' counts{i}];
    end
  end

  printf('%8s %8s %10s %10s %8s %8s   (serial run; merged equal: %s)\n', 'Eb/N0', 'detector', ...
         'bits', 'errors', 'blocks', 'blkerr', mat2str(isempty(bad)));
  for p = 1:numel(serial.ebn0_db)
    for d = 1:numel(serial.detector)
      printf('%8.2f %8d %10d %10d %8d %8d\n', serial.ebn0_db(p), serial.detector(d), serial.bits(p, d), ...
             serial.errors(p, d), serial.blocks(p, d), serial.block_errors(p, d));
    end
  end
  % The reliability tables, when the campaign keeps them: counts equal, the
  % predicted errors (sums of doubles, added up in another order) close.
  if isfield(serial_all, 'cal') && ! isempty(serial_all.cal)
    if ! isfield(merged_all, 'cal') || isempty(merged_all.cal)
      bad{end + 1} = 'cal (missing in the merge)';
    else
      mc = merged_all.cal;
      sc = serial_all.cal;
      for f = {'edges', 'count', 'errors'}
        if ! isequal(mc.(f{1}), sc.(f{1}))
          bad{end + 1} = ['cal.' f{1}];
        end
      end
      scale = max(abs(sc.predicted(:)));
      deviation = max(abs(mc.predicted(:) - sc.predicted(:)));
      printf('reliability bins: %d bits binned, predicted errors within %.3g (of %.3g)\n', ...
             sum(sc.count(:)), deviation, scale);
      if ! (deviation <= 1e-9 * scale)
        bad{end + 1} = 'cal.predicted';
      end
    end
  end
  if any(serial.errors(:) == 0) || all(serial.errors(:) == serial.bits(:) / 2)
    % A campaign without errors (or all noise) would compare nothing useful.
    printf('the campaign has points without errors: choose a harder one\n');
    bad{end + 1} = 'campaign';
  end
  if ! isempty(bad) || ! share_ok
    if ! isempty(bad)
      printf('differ: %s\n', strjoin(bad, ', '));
    end
    exit(1);
  end
end
