// The home screen, and the line icons it shares with the settings screen.
export { HomeScreen } from './HomeScreen';
export {
  ArrowDownIcon,
  ArrowLeftIcon,
  ArrowUpIcon,
  CheckIcon,
  GripVerticalIcon,
  PencilIcon,
  TrashIcon,
  XIcon,
} from './home-icons';
