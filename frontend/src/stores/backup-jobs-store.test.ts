import { afterEach, expect, it } from 'vitest';
import { createFakeTransport, rejectWith } from '../test/fake-transport';
import { setTransport } from '../ipc/transport';
import { useBackupJobsStore } from './backup-jobs-store';

afterEach(() => setTransport(undefined));

it('subscribes once and follows each job to its event', async () => {
  const refusing = createFakeTransport({
    'plugin:event|listen': rejectWith('Command plugin:event|listen not allowed by ACL'),
  });
  setTransport(refusing);
  await expect(useBackupJobsStore.getState().initListener()).rejects.toBe(
    'Command plugin:event|listen not allowed by ACL',
  );

  const fake = createFakeTransport();
  setTransport(fake);
  await useBackupJobsStore.getState().initListener();
  await useBackupJobsStore.getState().initListener();
  expect(fake.callsOf('plugin:event|listen')).toEqual([
    { cmd: 'plugin:event|listen', args: { event: 'backup-progress' } },
  ]);

  const store = useBackupJobsStore.getState();
  store.startJob('j1', 'dump');
  store.startJob('j2', 'restore');
  store.startJob('j3', 'sync');
  store.startJob('j4', 'dump');
  expect(useBackupJobsStore.getState().activeJobId).toBe('j4');

  const event = (job_id: string, status: string, error: string | null = null) =>
    fake.emit('backup-progress', { job_id, status, progress: null, output_line: null, error });
  event('j1', 'completed');
  event('j2', 'failed');
  event('j3', 'failed', 'pg_restore: error: could not connect');
  event('j3', 'running');
  event('j4', 'failed', '');
  event('unknown', 'completed');

  const jobs = useBackupJobsStore.getState().jobs;
  expect(jobs.map((j) => [j.id, j.status, j.error_message])).toEqual([
    ['j1', 'completed', null],
    ['j2', 'failed', 'Unknown error'],
    ['j3', 'failed', 'pg_restore: error: could not connect'],
    ['j4', 'failed', 'Unknown error'],
  ]);
  expect(jobs.every((j) => j.completed_at !== null)).toBe(true);
  expect(useBackupJobsStore.getState().progress).toBe(100);
});

it('an event that arrives before its job was started is applied when it starts', async () => {
  const fake = createFakeTransport();
  setTransport(fake);
  useBackupJobsStore.setState({ jobs: [], activeJobId: null, progress: 0 });
  await useBackupJobsStore.getState().initListener();
  const cases = [
    { id: 'early-ok', status: 'completed', error: null, expected: ['completed', null] },
    {
      id: 'early-bad',
      status: 'failed',
      error: 'unable to open database file',
      expected: ['failed', 'unable to open database file'],
    },
  ];
  for (const c of cases) {
    fake.emit('backup-progress', { job_id: c.id, status: c.status, progress: null, output_line: null, error: c.error });
    useBackupJobsStore.getState().startJob(c.id, 'dump');
    const job = useBackupJobsStore.getState().jobs.find((j) => j.id === c.id);
    expect([job?.status, job?.error_message], c.id).toEqual(c.expected);
  }
  // An outcome is used once: a later job under the same id starts running.
  useBackupJobsStore.getState().startJob('early-ok', 'dump');
  expect(useBackupJobsStore.getState().jobs.at(-1)?.status).toBe('running');
});
